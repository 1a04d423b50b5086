#!/usr/bin/env python3
"""CPU and wake-ups of door nodes waiting at the main menu, beside programs that wake once a second.

Starts N copies of the release door, each on its own 80x25 pseudo-terminal
with a local DOOR.SYS session, takes each past its title screen to the main
menu, then reads each node's run time from /proc/<pid>/schedstat and its
voluntary context switches (one for each time it slept and woke) from
/proc/<pid>/status before and after a quiet stretch (30 s by default).
Beside them run, over the same stretch, N small C programs that do nothing
but wake once a second (poll() with a 1000 ms time-out, the cost of a
program that keeps time by waking), and one process asleep in poll() for
good, the floor any waiting program costs. The figures are the share of
one core used by all N nodes together, their wake-ups a second each, and
the ratio of the nodes' CPU to the once-a-second programs'. With --line tcp
each node is a remote session instead, a TCP caller on COM1 (the door
watching its carrier), started as bench/line.py starts one.

    python3 bench/idle.py --nodes 1 --nodes 64
    python3 bench/idle.py --line tcp --nodes 64    # remote callers: the carrier watched
    DOORPC_IDLE_TICKS=0 python3 bench/idle.py --nodes 64    # every tick wakes the host
"""
import argparse
import os
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line  # noqa: E402  (the remote caller's scratch folder and start-up)
import startup  # noqa: E402  (the same scratch folder and pty start-up)


def sleeper(seconds):
    """A child that sleeps in one poll() for `seconds`; returns its pid."""
    pid = os.fork()
    if pid == 0:
        try:
            select.poll().poll(int(seconds * 1000))
        finally:
            os._exit(0)
    return pid


MENU = b"Command? > "

# A program that keeps time by waking once a second and doing nothing else.
ONCE_A_SECOND_C = r"""
#include <poll.h>
int main(void) {
    for (;;) poll(0, 0, 1000);
}
"""


def build_ticker(folder):
    """Compiles the once-a-second program into the scratch folder."""
    src = os.path.join(folder, "tick1hz.c")
    exe = os.path.join(folder, "tick1hz")
    with open(src, "w") as f:
        f.write(ONCE_A_SECOND_C)
    subprocess.run(["cc", "-O2", "-o", exe, src], check=True)
    return exe


def wakeups(pid):
    """Times the process has slept and woken so far (voluntary switches)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def drain_all(masters, seconds):
    """Reads whatever the nodes write (a status line, a bell) for `seconds`."""
    end = time.perf_counter() + seconds
    while True:
        left = end - time.perf_counter()
        if left <= 0:
            return
        r, _, _ = select.select(masters, [], [], min(left, 1.0))
        for fd in r:
            try:
                os.read(fd, 65536)
            except OSError:
                masters.remove(fd)


class LocalNode:
    """A local logon on its own pty, the sysop's terminal its console."""

    def __init__(self, door, folder):
        self.pid, self.fd, _ = startup.spawn(door, folder)

    def to_menu(self):
        if startup.read_until(self.fd, startup.MARKER, 10.0) is None:
            return False
        os.write(self.fd, b" ")
        return startup.read_until(self.fd, MENU, 10.0) is not None

    def stop(self):
        startup.stop(self.pid, self.fd)


class CallerNode:
    """A remote session: one TCP caller on COM1, no local console, in a
    folder of its own (a node holds its PCBOARD.SYS open, deny-write)."""

    def __init__(self, door, tools):
        self.folder = line.make_folder(*tools, entries=1)
        self.door = line.Door(door, self.folder)
        self.pid, self.fd = self.door.proc.pid, self.door.sock.fileno()

    def to_menu(self):
        try:
            self.door.to_menu()
            return True
        except RuntimeError:
            return False

    def stop(self):
        self.door.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def sample(pids):
    return [startup.cpu_seconds(p) for p in pids], [wakeups(p) for p in pids]


def measure(node_kind, door, ticker, where, nodes, seconds):
    """`where`: what node_kind starts a node with (a folder, or the tools)."""
    started = []
    tickers = []
    idle = None
    try:
        for _ in range(nodes):
            started.append(node_kind(door, where))
        for node in started:
            if not node.to_menu():
                print("a node never showed its main menu", file=sys.stderr)
                return None
        tickers = [subprocess.Popen([ticker]) for _ in range(nodes)]
        idle = sleeper(seconds + 3)
        time.sleep(1.0)   # let the start-up work (and the forks) settle
        pids = [node.pid for node in started]
        tpids = [t.pid for t in tickers]
        t0 = time.perf_counter()
        cpu0, wake0 = sample(pids)
        tcpu0, twake0 = sample(tpids)
        base0 = startup.cpu_seconds(idle)
        drain_all([node.fd for node in started], seconds)
        cpu1, wake1 = sample(pids)
        tcpu1, twake1 = sample(tpids)
        base1 = startup.cpu_seconds(idle)
        t1 = time.perf_counter()
        wall = t1 - t0

        def share(a, b):
            return 100.0 * sum(y - x for x, y in zip(a, b)) / wall

        def rate(a, b):
            return sum(y - x for x, y in zip(a, b)) / wall / len(a)

        return {
            "nodes_cpu": share(cpu0, cpu1), "nodes_wakes": rate(wake0, wake1),
            "tick_cpu": share(tcpu0, tcpu1), "tick_wakes": rate(twake0, twake1),
            "floor": 100.0 * (base1 - base0) / wall, "wall": wall,
        }
    finally:
        if idle is not None:
            os.kill(idle, 9)
            os.waitpid(idle, 0)
        for t in tickers:
            t.kill()
            t.wait()
        for node in started:
            node.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--door", default="build/zarkdoor")
    ap.add_argument("--zarkcfg", default="build/zarkcfg")
    ap.add_argument("--zarksample", default="build/zarksample")
    ap.add_argument("--line", choices=["local", "tcp"], default="local")
    ap.add_argument("--nodes", type=int, action="append")
    # The door ends a session after three minutes without a key.
    ap.add_argument("--seconds", type=float, default=30.0)
    args = ap.parse_args()
    door = os.path.abspath(args.door)
    folder = startup.make_folder(os.path.abspath(args.zarkcfg))
    if args.line == "tcp":
        node_kind = CallerNode
        where = (os.path.abspath(args.zarkcfg), os.path.abspath(args.zarksample))
    else:
        node_kind = LocalNode
        where = folder
    setting = os.environ.get("DOORPC_IDLE_TICKS") or "default"
    try:
        ticker = build_ticker(folder)
        for n in args.nodes or [1, 64]:
            got = measure(node_kind, door, ticker, where, n, args.seconds)
            if got is None:
                return 1
            ratio = got["nodes_cpu"] / got["tick_cpu"] if got["tick_cpu"] > 0 else float("inf")
            kind = "remote callers" if args.line == "tcp" else "local logons"
            print(f"{n:3d} node(s) at the main menu ({kind}), DOORPC_IDLE_TICKS {setting},"
                  f" over {got['wall']:.1f} s:\n"
                  f"    door nodes:            {got['nodes_cpu']:.3f} % of a core together,"
                  f" {got['nodes_wakes']:.3f} wake-ups a second each\n"
                  f"    once-a-second programs: {got['tick_cpu']:.3f} % of a core together,"
                  f" {got['tick_wakes']:.3f} wake-ups a second each\n"
                  f"    nodes / programs: {ratio:.2f} x the CPU;"
                  f" a process asleep in poll(): {got['floor']:.4f} %")
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
