#!/bin/sh
# A local door session on made-up data. Everything happens in a fresh
# build/demo/ folder, so the tracked files are never changed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZARK_BUILD_DIR:-$root/build}"
work="$build/demo"

for tool in zarkdoor zarkcfg zarksample; do
    if [ ! -x "$build/$tool" ]; then
        echo "demo: $build/$tool is missing; run 'make build' first" >&2
        exit 1
    fi
done

rm -rf "$work"
mkdir -p "$work"
# COM0: in the drop file makes the session local: no caller line at all.
cp "$root/demo/DOOR.SYS" "$work/DOOR.SYS"
# The drop-file path field is short, so it is relative to the door's folder.
# The demo caller is an editor, so the maintenance password (ZARK) can be tried.
"$build/zarkcfg" write "$work/zark.cfg" \
    --drop-path DOOR.SYS \
    --bbs-name "The Demo Board" \
    --sysop-name "THE SYSOP" \
    --editor1 "DEMO CALLER" \
    --password ZARK \
    --bulletin-path BLT1
"$build/zarksample" "$work/zark.dat"

# The door gives the terminal back itself; this only guards against a crash.
saved=""
if [ -t 0 ]; then saved=$(stty -g); fi
status=0
(cd "$work" && "$build/zarkdoor" zark.cfg) || status=$?
if [ -n "$saved" ]; then stty "$saved"; fi
echo
echo "demo: the door ended with status $status (files in $work)"
