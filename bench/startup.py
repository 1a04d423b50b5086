#!/usr/bin/env python3
"""Start-up time, peak memory and idle CPU of the release door binary.

Runs build/zarkdoor on a pseudo-terminal (DOORPC_CONSOLE=tty) in a scratch
folder with a local DOOR.SYS session and measures:
  - exec to the title screen drawn ("any key" seen on the terminal), median
    over the runs;
  - peak resident memory of the door, the largest of the runs: VmHWM of the
    running program (ru_maxrss of a pty.fork child also counts the Python
    interpreter it was forked from, so it is shown only for reference);
  - CPU used while the title screen waits for a key, the timer tick
    included, as a share of one core: the door's run time from
    /proc/<pid>/schedstat (nanoseconds) taken before and after the wait;
    /proc/<pid>/stat counts in clock ticks, too coarse for a figure this
    small.
"""
import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

GOAL_START_MS = 10.0
GOAL_RSS_MIB = 6.0
GOAL_IDLE_CPU_PCT = 0.1
MARKER = b"any key"


def make_folder(zarkcfg):
    folder = tempfile.mkdtemp(prefix="zark_bench_")
    lines = ["COM0:", "0", "8", "1", "2400", "Y", "N", "N", "N", "BENCH CALLER"]
    lines += [""] * (52 - len(lines))
    lines[18] = "60"          # minutes left
    lines[19] = "GR"          # graphics
    with open(os.path.join(folder, "DOOR.SYS"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())
    subprocess.run([zarkcfg, "write", os.path.join(folder, "ZARK.CFG"),
                    "--drop-path", "DOOR.SYS", "--bbs-name", "Bench BBS",
                    "--sysop-name", "BENCH SYSOP", "--password-stdin",
                    "--bulletin-path", "BLT"],
                   input=b"BENCH\n", check=True, stdout=subprocess.DEVNULL)
    return folder


def spawn(door, folder):
    """Fork the door on a fresh pty; returns (pid, master fd, start time)."""
    env = dict(os.environ, DOORPC_CONSOLE="tty", TERM=os.environ.get("TERM", "xterm"))
    env.pop("DOORPC_SCREEN_DUMP", None)
    start = time.perf_counter()
    pid, master = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(folder)
            os.execve(door, [door, "ZARK.CFG"], env)
        finally:
            os._exit(127)
    return pid, master, start


def read_until(master, marker, timeout):
    seen = b""
    end = time.perf_counter() + timeout
    while time.perf_counter() < end:
        r, _, _ = select.select([master], [], [], 0.05)
        if not r:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return None
        if not chunk:
            return None
        seen = (seen + chunk)[-4096:]
        if marker in seen:
            return time.perf_counter()
    return None


def drain(master, seconds):
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        r, _, _ = select.select([master], [], [], 0.2)
        if r:
            try:
                os.read(master, 65536)
            except OSError:
                return


def cpu_seconds(pid):
    """CPU time the door has run so far, in ns resolution (schedstat)."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def peak_rss_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def stop(pid, master):
    """Kills the door; returns (VmHWM MiB, ru_maxrss MiB, CPU seconds)."""
    hwm = peak_rss_mib(pid)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    _, _, usage = os.wait4(pid, 0)
    os.close(master)
    return hwm, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--door", default="build/zarkdoor")
    ap.add_argument("--zarkcfg", default="build/zarkcfg")
    ap.add_argument("--runs", type=int, default=50)
    ap.add_argument("--idle-seconds", type=float, default=10.0)
    args = ap.parse_args()
    door = os.path.abspath(args.door)
    folder = make_folder(os.path.abspath(args.zarkcfg))
    try:
        times, peaks, maxrss, start_cpu = [], [], [], []
        for _ in range(args.runs):
            pid, master, start = spawn(door, folder)
            shown = read_until(master, MARKER, 5.0)
            hwm, rss, cpu = stop(pid, master)
            peaks.append(hwm)
            maxrss.append(rss)
            start_cpu.append(cpu)
            if shown is None:
                print("title screen never appeared", file=sys.stderr)
                return 1
            times.append((shown - start) * 1000.0)

        pid, master, _ = spawn(door, folder)
        if read_until(master, MARKER, 5.0) is None:
            stop(pid, master)
            print("title screen never appeared", file=sys.stderr)
            return 1
        t0 = time.perf_counter()
        cpu0 = cpu_seconds(pid)
        drain(master, args.idle_seconds)
        cpu1 = cpu_seconds(pid)
        t1 = time.perf_counter()
        hwm, rss, _ = stop(pid, master)
        peaks.append(hwm)
        maxrss.append(rss)
        idle_cpu = cpu1 - cpu0
        idle_pct = 100.0 * idle_cpu / (t1 - t0)

        median = statistics.median(times)
        peak = max(peaks)
        print(f"start-up to title screen: median {median:.2f} ms over {len(times)} runs "
              f"(min {min(times):.2f}, max {max(times):.2f})   goal < {GOAL_START_MS:g} ms")
        print(f"peak resident memory:     {peak:.2f} MiB (ru_maxrss with the forking"
              f" interpreter: {max(maxrss):.2f} MiB)   goal < {GOAL_RSS_MIB:g} MiB")
        print(f"CPU while waiting:        {idle_pct:.3f} % of a core ({idle_cpu * 1000:.1f} ms"
              f" over {t1 - t0:.1f} s)   goal < {GOAL_IDLE_CPU_PCT:g} %")
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
