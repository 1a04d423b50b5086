#!/usr/bin/env python3
"""Instructions the release door executes, counted by valgrind's callgrind.

Wall-clock figures of the caller's line (line.py) move with the machine's
load; an instruction count does not, so a change to the output path can be
weighed in one run however busy the machine is. Two figures:
  - unpaced view: instructions per byte the caller receives over the full
    view of 100 entries without stopping, counted inside the entry screen's
    drawing only (the title, menu and quit are left out), over --views views;
  - whole session: every instruction of the scripted session of line.py on a
    list of 50 entries, from the door's start to its exit.
--top N also prints the N functions with the most instructions of their
own in the unpaced view (callgrind_annotate's listing).
Figures, not a test: nothing here passes or fails.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line  # noqa: E402


def wrapper(folder, door, out, toggle):
    path = os.path.join(folder, "under_callgrind.sh")
    collect = f"--collect-atstart=no --toggle-collect='{toggle}' " if toggle else ""
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                f"exec valgrind --tool=callgrind {collect}--log-file={out}.log "
                f"--callgrind-out-file={out} {os.path.abspath(door)} \"$@\"\n")
    os.chmod(path, 0o755)
    return path


def total_ir(out):
    text = subprocess.run(["callgrind_annotate", out], capture_output=True,
                          text=True).stdout
    m = re.search(r"^\s*([\d,]+) \(100\.0%\)\s+PROGRAM TOTALS", text, re.M)
    return int(m.group(1).replace(",", "")) if m else 0, text


def quit_door(d):
    d.send(b"q")
    d.until(b"Quit to BBS? (Y/n) > ")
    d.send(b"Y\r")
    while d.sock.recv(65536):
        pass
    d.proc.wait(timeout=120)
    d.sock.close()


def unpaced(args, work):
    folder = line.make_folder(args.zarkcfg, args.zarksample)
    out = os.path.join(work, "unpaced.out")
    d = line.Door(wrapper(work, args.door, out, "draw_entry_screen*"), folder)
    d.to_menu()
    received = 0
    for _ in range(args.views):
        d.send(b"1")
        received += len(d.until(b"More: "))
        d.send(b"NS\r")
        received += len(d.until(b"Zark List Command? > "))
    quit_door(d)
    shutil.rmtree(folder, ignore_errors=True)
    ir, text = total_ir(out)
    return ir, received, text


def session(args, work):
    folder = line.make_folder(args.zarkcfg, args.zarksample, line.SESSION_ENTRIES)
    out = os.path.join(work, "session.out")
    _, steps, _ = line.session_cpu(wrapper(work, args.door, out, None), folder)
    shutil.rmtree(folder, ignore_errors=True)
    return total_ir(out)[0], sum(len(answer) for _, answer in steps)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--door", default="build/zarkdoor")
    ap.add_argument("--zarkcfg", default="build/zarkcfg")
    ap.add_argument("--zarksample", default="build/zarksample")
    ap.add_argument("--views", type=int, default=3)
    ap.add_argument("--top", type=int, default=0)
    args = ap.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("valgrind is not installed: apt-get install valgrind")
    work = tempfile.mkdtemp(prefix="zark_ir_")
    try:
        ir, received, text = unpaced(args, work)
        print(f"unpaced view: {ir:,} instructions for {received:,} bytes received = "
              f"{ir / max(received, 1):,.0f} a byte")
        if args.top:
            rows = [r for r in text.split("file:function", 1)[-1].splitlines()
                    if re.match(r"^\s*[\d,]+ \(", r)]
            for r in rows[:args.top]:
                print("  " + r.strip()[:150])
        ir, received = session(args, work)
        print(f"whole session: {ir:,} instructions for {received:,} bytes received")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
