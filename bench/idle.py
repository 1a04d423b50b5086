#!/usr/bin/env python3
"""CPU of door nodes waiting at the title screen, beside a program that only sleeps.

Starts N copies of the release door, each on its own 80x25 pseudo-terminal
with a local DOOR.SYS session, waits until every one shows its title screen,
then reads each node's run time from /proc/<pid>/schedstat before and after
a quiet stretch (20 s by default). Beside them runs a process that does
nothing but sleep in poll() for the same stretch, the floor any waiting
program costs. The figures are the share of one core used by all N nodes
together, and by one node on average.

    python3 bench/idle.py --nodes 1 --nodes 64
    DOORPC_IDLE_TICKS=3 python3 bench/idle.py --nodes 64    # the setting in force
"""
import argparse
import os
import select
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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


def measure(door, folder, nodes, seconds):
    started = []
    try:
        for _ in range(nodes):
            pid, master, _ = startup.spawn(door, folder)
            started.append((pid, master))
        for pid, master in started:
            if startup.read_until(master, startup.MARKER, 10.0) is None:
                print("a node never showed its title screen", file=sys.stderr)
                return None
        idle = sleeper(seconds + 3)
        time.sleep(1.0)   # let the start-up work (and the sleeper's fork) settle
        pids = [pid for pid, _ in started]
        t0 = time.perf_counter()
        cpu0 = [startup.cpu_seconds(p) for p in pids]
        base0 = startup.cpu_seconds(idle)
        drain_all([m for _, m in started], seconds)
        cpu1 = [startup.cpu_seconds(p) for p in pids]
        base1 = startup.cpu_seconds(idle)
        t1 = time.perf_counter()
        os.kill(idle, 9)
        os.waitpid(idle, 0)
        wall = t1 - t0
        used = sum(b - a for a, b in zip(cpu0, cpu1))
        return 100.0 * used / wall, 100.0 * (base1 - base0) / wall, wall
    finally:
        for pid, master in started:
            startup.stop(pid, master)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--door", default="build/zarkdoor")
    ap.add_argument("--zarkcfg", default="build/zarkcfg")
    ap.add_argument("--nodes", type=int, action="append")
    ap.add_argument("--seconds", type=float, default=20.0)
    args = ap.parse_args()
    door = os.path.abspath(args.door)
    folder = startup.make_folder(os.path.abspath(args.zarkcfg))
    setting = os.environ.get("DOORPC_IDLE_TICKS") or "default"
    try:
        for n in args.nodes or [1, 64]:
            got = measure(door, folder, n, args.seconds)
            if got is None:
                return 1
            total, floor, wall = got
            print(f"{n:3d} waiting node(s), DOORPC_IDLE_TICKS {setting}: {total:.3f} % of a core"
                  f" together, {total / n:.4f} % each over {wall:.1f} s;"
                  f" a process asleep in poll(): {floor:.4f} %")
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
