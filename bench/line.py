#!/usr/bin/env python3
"""The caller's line of the release door over loopback, side by side in one run.

The door answers one raw TCP caller (DOORPC_COM1=tcp-listen:127.0.0.1:0) with
a PCBOARD.SYS session on COM1 and a list of entries, and this script is the
caller:
  - key to echo: at the quit question the caller types a letter and a
    backspace, again and again, and times each key until its echo is back;
    median and 99th percentile, beside the same round trip through a plain
    socket echo (a forked Python echo server: the floor);
  - unpaced output: the full view of 100 entries without stopping ("NS" at
    the first More prompt), several times, in bytes per second received,
    beside `cat` of the same bytes through the same kind of socket, the cat
    process's start included (median of several);
  - paced output at 2400, 9600, 38400 and 115200 bps: the first screen of
    the full view (it fits the transmit queue) and the rest of a long view
    (more than the queue holds), each as a share of the line's bps/10
    characters a second measured from the first byte to the last, the
    longest silence at the caller during it, and the door's CPU during it
    (/proc/<pid>/schedstat) as a share of one core;
  - hang-up during a long paced view: the time from SIGHUP, and from the
    caller closing its socket, to the door's exit;
  - a whole scripted session on a list of 50 entries (title, menu, the full
    view, the condensed list, the three sorts, the full view again, quit),
    the door's CPU from its start to its exit beside that of a native C
    program (replay.c) that makes the same reads and the same number of
    writes of the same bytes on the same kind of socket (medians);
  - CPU used while the door waits at the main menu for the caller's key;
  - peak resident memory of the door (VmHWM).
With --perf, the unpaced view runs once more under `perf record` (the
cpu-clock event, which needs no hardware counters) and the five functions
with the most samples are printed. --only picks sections (echo, unpaced,
paced, hangup, session, idle).
Figures, not a test: nothing here passes or fails.
"""
import argparse
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

RECORD = 426
ENTRIES = 100


def make_folder(zarkcfg, zarksample, entries=ENTRIES):
    folder = tempfile.mkdtemp(prefix="zark_line_")
    subprocess.run([zarkcfg, "write", os.path.join(folder, "ZARK.CFG"),
                    "--drop-path", "PCBOARD.SYS", "--bbs-name", "Bench BBS",
                    "--sysop-name", "BENCH SYSOP", "--password-stdin",
                    "--bulletin-path", "BLT"],
                   input=b"BENCH\n", check=True, stdout=subprocess.DEVNULL)
    # PCBOARD.SYS, current layout: a 2400 caller on COM1 with an hour left.
    pcb = bytearray(b" " * 129)

    def text(at, width, value, fill=b" "):
        pcb[at:at + width] = value.ljust(width, fill)[:width]

    def word(at, value):
        pcb[at:at + 2] = (value & 0xFFFF).to_bytes(2, "little")
    text(0, 2, b"-1")
    text(2, 2, b" 0")
    text(4, 2, b" 0")
    text(6, 2, b" 0")
    text(9, 2, b" 0")
    pcb[11:13] = b"YA"
    text(13, 5, b"2400")
    text(18, 5, b"2400")
    word(23, 2)
    text(25, 15, b"BENCH")
    text(40, 12, b"PASSWORD")
    word(52, 14 * 60)
    word(54, -5)
    text(56, 5, b"14:00")
    word(61, 90)
    word(63, 1000)
    pcb[65] = 0
    text(66, 10, b"", b"\0")
    word(76, 0)
    word(78, 0)
    text(84, 25, b"BENCH CALLER")
    word(109, 60)
    pcb[111] = 1
    text(112, 5, b"23:59")
    text(117, 2, b" 0")
    text(119, 2, b" 0")
    text(121, 4, b"", b"\0")
    pcb[125] = ord("1")
    pcb[128] = 1
    with open(os.path.join(folder, "PCBOARD.SYS"), "wb") as f:
        f.write(bytes(pcb))
    sample = os.path.join(folder, "sample.dat")
    subprocess.run([zarksample, sample], check=True, stdout=subprocess.DEVNULL)
    with open(sample, "rb") as f:
        data = f.read()
    records = [data[i:i + RECORD] for i in range(0, len(data), RECORD)]
    with open(os.path.join(folder, "zark.dat"), "wb") as f:
        for i in range(entries):
            f.write(records[i % len(records)])
    return folder


class Door:
    def __init__(self, door, folder, bps=None):
        env = dict(os.environ, DOORPC_CONSOLE="none", DOORPC_COM1="tcp-listen:127.0.0.1:0")
        env.pop("DOORPC_COM1_BPS", None)
        if bps:
            env["DOORPC_COM1_BPS"] = str(bps)
        self.proc = subprocess.Popen([door, "ZARK.CFG"], cwd=folder, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        line = self.proc.stderr.readline().decode()
        port = int(line.rsplit(":", 1)[1])
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.seen = b""

    def until(self, marker, timeout=300.0, arrivals=None):
        """Reads until marker; returns the bytes read meanwhile. arrivals, a
        list, gets (time, bytes) of every read."""
        got = bytearray()
        end = time.perf_counter() + timeout
        while marker not in self.seen:
            if time.perf_counter() > end:
                raise RuntimeError(f"never saw {marker!r}")
            r, _, _ = select.select([self.sock], [], [], 0.5)
            if r:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise RuntimeError("the door hung up")
                if arrivals is not None:
                    arrivals.append((time.perf_counter(), len(chunk)))
                got += chunk
                self.seen = (self.seen + chunk)[-8192:]
        self.seen = self.seen[self.seen.index(marker) + len(marker):]
        return bytes(got)

    def cpu(self):
        with open(f"/proc/{self.proc.pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9

    def send(self, data):
        self.sock.sendall(data)

    def to_menu(self):
        self.until(b"any key")
        self.send(b" ")
        self.until(b"Zark List Command? > ")

    def stop(self):
        hwm = 0.0
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    hwm = int(line.split()[1]) / 1024.0
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self.sock.close()
        return hwm


def round_trips(send, wait_echo, keys):
    times = []
    for key, echo in keys:
        t0 = time.perf_counter()
        send(key)
        wait_echo(echo)
        times.append((time.perf_counter() - t0) * 1e6)
    return times


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def echo_server():
    """A plain socket echo on loopback in a child process; returns (pid, port)."""
    lsock = socket.socket()
    lsock.bind(("127.0.0.1", 0))
    lsock.listen(1)
    port = lsock.getsockname()[1]
    pid = os.fork()
    if pid == 0:
        conn, _ = lsock.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while True:
            data = conn.recv(4096)
            if not data:
                os._exit(0)
            conn.sendall(data)
    lsock.close()
    return pid, port


def latency(door_bin, folder, samples):
    d = Door(door_bin, folder)
    d.to_menu()
    d.send(b"q")
    d.until(b"Quit to BBS? (Y/n) > ")
    keys = [(b"x", b"x"), (b"\b", b"\b \b")] * (samples // 2)
    door_us = round_trips(d.send, d.until, keys)
    hwm = d.stop()

    pid, port = echo_server()
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def wait(echo):
        got = b""
        while len(got) < len(echo):
            got += s.recv(4096)
    floor_us = round_trips(s.sendall, wait, [(key, key) for key, _ in keys])
    s.close()
    os.waitpid(pid, 0)
    return door_us, floor_us, hwm


def throughput(door_bin, folder, bps, rounds):
    """Bytes a second of the unpaced full view, the bytes of one view, and
    the door's peak memory."""
    d = Door(door_bin, folder, bps)
    d.to_menu()
    total, elapsed, view = 0, 0.0, b""
    for _ in range(rounds):
        d.send(b"1")
        t0 = time.perf_counter()
        view = d.until(b"More: ")
        d.send(b"NS\r")
        view += d.until(b"Zark List Command? > ")
        elapsed += time.perf_counter() - t0
        total += len(view)
    hwm = d.stop()
    return total / elapsed, view, hwm


def stream_figures(arrivals, cpu_s):
    """Characters a second from the first byte to the last, the longest
    silence between reads, and the CPU share over the same span."""
    first, last = arrivals[0][0], arrivals[-1][0]
    total = sum(n for _, n in arrivals) - arrivals[0][1]
    span = max(last - first, 1e-9)
    gap = max((b[0] - a[0] for a, b in zip(arrivals, arrivals[1:])), default=0.0)
    return total / span, gap, 100.0 * cpu_s / span


def paced(door_bin, folder, bps):
    """The first screen and the rest of a long view at the given rate."""
    d = Door(door_bin, folder, bps)
    d.to_menu()
    figures = []
    for send, marker in ((b"1", b"More: "), (b"NS\r", b"Zark List Command? > ")):
        arrivals = []
        c0 = d.cpu()
        d.send(send)
        d.until(marker, arrivals=arrivals)
        figures.append(stream_figures(arrivals, d.cpu() - c0))
    d.stop()
    return figures


def hang_up_time(door_bin, folder, bps, how, in_view=True):
    """Seconds from a hang-up (a second into a long paced view, or at the
    menu's prompt) to the door's exit, and its exit status."""
    d = Door(door_bin, folder, bps)
    d.to_menu()
    if in_view:
        d.send(b"1")
        d.until(b"More: ")
        d.send(b"NS\r")
    time.sleep(1.0)
    t0 = time.perf_counter()
    if how == "SIGHUP":
        d.proc.send_signal(signal.SIGHUP)
    else:
        d.sock.close()
    try:
        code = d.proc.wait(timeout=120)
    except subprocess.TimeoutExpired:
        d.proc.kill()
        d.proc.wait()
        return float("inf"), None
    took = time.perf_counter() - t0
    if how == "SIGHUP":
        d.sock.close()
    return took, code


def cat_rate(data):
    """Bytes a second of `cat` of a file holding data through a loopback TCP
    socket, from starting the cat process to the end of its stream."""
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
        path = f.name
    try:
        lsock = socket.socket()
        lsock.bind(("127.0.0.1", 0))
        lsock.listen(1)
        client = socket.create_connection(lsock.getsockname())
        server, _ = lsock.accept()
        t0 = time.perf_counter()
        proc = subprocess.Popen(["cat", path], stdout=client.fileno())
        client.close()
        total = 0
        while True:
            chunk = server.recv(1 << 20)
            if not chunk:
                break
            total += len(chunk)
        elapsed = time.perf_counter() - t0
        proc.wait()
        server.close()
        lsock.close()
        return total / elapsed
    finally:
        os.unlink(path)


# The scripted session: (keys, the text that ends the door's answer).
SESSION = [
    (b"", b"any key"),
    (b" ", b"Zark List Command? > "),
    (b"1", b"More: "),
    (b"NS\r", b"Zark List Command? > "),
    (b"2", b"More: "),
    (b"NS\r", b"any key"),
    (b" ", b"Zark List Command? > "),
    (b"5", b"Zark List Command? > "),
    (b"6", b"Zark List Command? > "),
    (b"7", b"scending? > "),
    (b"D", b"Zark List Command? > "),
    (b"1", b"More: "),
    (b"NS\r", b"Zark List Command? > "),
    (b"q", b"Quit to BBS? (Y/n) > "),
]
SESSION_ENTRIES = 50


def session_cpu(door_bin, folder):
    """The whole scripted session: the door's CPU from start to exit, the
    steps (keys, the bytes that answered them) and the door's write calls."""
    d = Door(door_bin, folder)
    steps = []
    for keys, marker in SESSION:
        if keys:
            d.send(keys)
        steps.append((keys, d.until(marker)))
    with open(f"/proc/{d.proc.pid}/io") as f:
        writes = next(int(line.split()[1]) for line in f if line.startswith("syscw:"))
    d.send(b"Y\r")
    rest = b""
    while True:
        chunk = d.sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    steps.append((b"Y\r", rest))
    _, _, usage = os.wait4(d.proc.pid, 0)
    d.sock.close()
    return usage.ru_utime + usage.ru_stime, steps, writes


def build_replay(folder):
    exe = os.path.join(folder, "replay")
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "replay.c")
    subprocess.run(["cc", "-O2", "-o", exe, src], check=True)
    return exe


def replay_cpu(exe, folder, steps, writes):
    """The CPU of replay.c making the same reads and as many writes of the
    same bytes as the door's session did (its start included)."""
    script = os.path.join(folder, "session.script")
    total = sum(len(answer) for _, answer in steps)
    chunk = max(1, -(-total // max(writes, 1)))
    with open(script, "wb") as f:
        for keys, answer in steps:
            f.write(len(keys).to_bytes(4, "little") + len(answer).to_bytes(4, "little") + answer)
    proc = subprocess.Popen([exe, script, str(chunk)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    port = int(proc.stderr.readline().decode().rsplit(":", 1)[1])
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for keys, answer in steps:
        if keys:
            sock.sendall(keys)
        got = 0
        while got < len(answer):
            chunk_in = sock.recv(65536)
            if not chunk_in:
                break
            got += len(chunk_in)
    sock.close()
    _, _, usage = os.wait4(proc.pid, 0)
    return usage.ru_utime + usage.ru_stime


def perf_top(door_bin, folder, rounds):
    """The five functions with the most samples over unpaced views."""
    d = Door(door_bin, folder)
    d.to_menu()
    data = os.path.join(folder, "perf.data")
    rec = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "4999", "-o", data,
                            "-p", str(d.proc.pid)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    for _ in range(rounds):
        d.send(b"1")
        d.until(b"More: ")
        d.send(b"NS\r")
        d.until(b"Zark List Command? > ")
    rec.send_signal(signal.SIGINT)
    rec.wait()
    d.stop()
    out = subprocess.run(["perf", "report", "-q", "-i", data, "--stdio", "--sort", "symbol",
                          "--percent-limit", "1"], capture_output=True, text=True).stdout
    rows = [line.strip() for line in out.splitlines() if line.strip() and not line.startswith("#")]
    return rows[:5]


# Long views sized to take several seconds at each rate, more than the
# transmit queue's 4,095 characters (an entry's screen is some 850).
PACED_ENTRIES = {2400: 7, 9600: 12, 38400: 40, 115200: 100}


def idle_cpu(door_bin, folder, seconds):
    d = Door(door_bin, folder)
    d.to_menu()
    pid = d.proc.pid

    def cpu():
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    c0, t0 = cpu(), time.perf_counter()
    time.sleep(seconds)
    c1, t1 = cpu(), time.perf_counter()
    hwm = d.stop()
    return 100.0 * (c1 - c0) / (t1 - t0), (c1 - c0) * 1000.0, hwm


SECTIONS = ("echo", "unpaced", "paced", "hangup", "session", "idle")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--door", default="build/zarkdoor")
    ap.add_argument("--zarkcfg", default="build/zarkcfg")
    ap.add_argument("--zarksample", default="build/zarksample")
    ap.add_argument("--samples", type=int, default=1000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--runs", type=int, default=5, help="runs of the session and of cat")
    ap.add_argument("--idle-seconds", type=float, default=10.0)
    ap.add_argument("--rates", default="2400,9600,38400,115200")
    ap.add_argument("--only", default=",".join(SECTIONS))
    ap.add_argument("--perf", action="store_true")
    args = ap.parse_args()
    only = set(args.only.split(","))
    door = os.path.abspath(args.door)
    zarkcfg, zarksample = os.path.abspath(args.zarkcfg), os.path.abspath(args.zarksample)
    folder = make_folder(zarkcfg, zarksample)
    hwm = [0.0]
    try:
        if "echo" in only:
            door_us, floor_us, h = latency(door, folder, args.samples)
            hwm.append(h)
            print(f"key to echo at the caller:  door median {statistics.median(door_us):.0f} us, "
                  f"p99 {percentile(door_us, 99):.0f} us   plain socket echo median "
                  f"{statistics.median(floor_us):.0f} us, p99 {percentile(floor_us, 99):.0f} us "
                  f"({len(door_us)} keys)")
        if "unpaced" in only:
            rate, view, h = throughput(door, folder, None, args.rounds)
            hwm.append(h)
            cat_bps = statistics.median(cat_rate(view) for _ in range(args.runs))
            print(f"unpaced full view of {ENTRIES} entries ({len(view):,} bytes): door "
                  f"{rate / 1e6:.2f} MB/s   cat of the same bytes through a loopback socket, "
                  f"its start included, {cat_bps / 1e6:.2f} MB/s ({rate / cat_bps:.3f} of cat)")
        if "paced" in only:
            for bps in [int(r) for r in args.rates.split(",") if r]:
                pfolder = make_folder(zarkcfg, zarksample, PACED_ENTRIES.get(bps, ENTRIES))
                try:
                    (s_rate, s_gap, s_cpu), (l_rate, l_gap, l_cpu) = paced(door, pfolder, bps)
                finally:
                    shutil.rmtree(pfolder, ignore_errors=True)
                nominal = bps / 10.0
                print(f"{bps:>6} bps: one screen {100 * s_rate / nominal:5.1f} % of "
                      f"{nominal:,.0f} chars/s, longest silence {s_gap * 1000:6.1f} ms, CPU "
                      f"{s_cpu:5.2f} %   long view {100 * l_rate / nominal:5.1f} %, longest "
                      f"silence {l_gap * 1000:6.1f} ms, CPU {l_cpu:5.2f} %")
        if "hangup" in only:
            for how in ("SIGHUP", "caller closing"):
                hfolder = make_folder(zarkcfg, zarksample, 40)
                try:
                    took, code = hang_up_time(door, hfolder, 9600, how)
                    at_prompt, prompt_code = hang_up_time(door, hfolder, 9600, how, in_view=False)
                finally:
                    shutil.rmtree(hfolder, ignore_errors=True)
                print(f"{how} during a long view at 9600 bps: door ended {took:.2f} s later "
                      f"(exit status {code}); at the menu's prompt {at_prompt:.2f} s "
                      f"(exit status {prompt_code})")
        if "session" in only:
            exe = build_replay(folder)
            door_runs, native_runs = [], []
            for _ in range(args.runs):
                # A fresh board each time: the session writes its files back.
                sfolder = make_folder(zarkcfg, zarksample, SESSION_ENTRIES)
                try:
                    cpu, steps, writes = session_cpu(door, sfolder)
                    door_runs.append(cpu)
                    native_runs.append(replay_cpu(exe, sfolder, steps, writes))
                finally:
                    shutil.rmtree(sfolder, ignore_errors=True)
            total = sum(len(answer) for _, answer in steps)
            door_ms = statistics.median(door_runs) * 1000
            native_ms = statistics.median(native_runs) * 1000
            print(f"whole scripted session, {SESSION_ENTRIES} entries ({total:,} bytes, "
                  f"{writes} writes): door CPU {door_ms:.1f} ms   native C replay of the same "
                  f"reads and writes {native_ms:.2f} ms ({door_ms / max(native_ms, 1e-6):.1f}x)")
        if "idle" in only:
            pct, ms, h = idle_cpu(door, folder, args.idle_seconds)
            hwm.append(h)
            print(f"CPU while waiting {args.idle_seconds:g} s for a key on the line: {pct:.3f} % "
                  f"of a core ({ms:.1f} ms)")
        print(f"peak resident memory: {max(hwm):.2f} MiB")
        if args.perf and shutil.which("perf"):
            print("perf, unpaced views, top five:")
            for row in perf_top(door, folder, args.rounds):
                print("   " + row)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
