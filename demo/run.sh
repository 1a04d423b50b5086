#!/bin/sh
# A local door session on made-up data. Everything happens in a fresh
# build/demo/ folder, so the tracked files are never changed.
#
#   demo/run.sh                 the caller is the sysop at the keyboard (COM0:)
#   demo/run.sh --telnet PORT   a caller on COM1: the door waits for a telnet
#                               client on 127.0.0.1:PORT, this terminal is
#                               the sysop's view
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZARK_BUILD_DIR:-$root/build}"
work="$build/demo"

telnet_port=""
if [ "${1:-}" = "--telnet" ]; then
    telnet_port="${2:-2323}"
    case "$telnet_port" in
    '' | *[!0-9]*)
        echo "demo: '$telnet_port' is not a TCP port number (1 to 65535)" >&2
        exit 1
        ;;
    esac
    if [ "$telnet_port" -lt 1 ] || [ "$telnet_port" -gt 65535 ]; then
        echo "demo: '$telnet_port' is not a TCP port number (1 to 65535)" >&2
        exit 1
    fi
elif [ $# -gt 0 ]; then
    echo "usage: demo/run.sh [--telnet PORT]" >&2
    exit 1
fi

for tool in zarkdoor zarkcfg zarksample; do
    if [ ! -x "$build/$tool" ]; then
        echo "demo: $build/$tool is missing; run 'make build' first" >&2
        exit 1
    fi
done

rm -rf "$work"
mkdir -p "$work"
if [ -n "$telnet_port" ]; then
    # The same caller on COM1 at 38400, behind a telnet line whose terminal
    # is asked whether it takes UTF-8.
    sed -e '1s/^COM0:/COM1:/' -e '2s/^0\r$/38400\r/' "$root/demo/DOOR.SYS" >"$work/DOOR.SYS"
    DOORPC_COM1="telnet-listen:127.0.0.1:$telnet_port"
    DOORPC_COM1_CHARSET=auto
    export DOORPC_COM1 DOORPC_COM1_CHARSET
else
    # COM0: in the drop file makes the session local: no caller line at all.
    cp "$root/demo/DOOR.SYS" "$work/DOOR.SYS"
fi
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
if [ -n "$telnet_port" ]; then
    echo "demo: to call the door, run in another terminal:  telnet 127.0.0.1 $telnet_port"
fi
status=0
(cd "$work" && "$build/zarkdoor" zark.cfg) || status=$?
if [ -n "$saved" ]; then stty "$saved"; fi
echo
echo "demo: the door ended with status $status (files in $work)"
