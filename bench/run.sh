#!/usr/bin/env bash
# Speed and memory figures of the release build (make bench, after make build):
# the start-up / memory / idle-CPU probe on build/zarkdoor, the caller's line
# over loopback (echo latency, output rate, idle CPU, memory), the CPU and
# wake-ups of 1 and of 64 nodes waiting at the main menu beside programs that
# wake once a second, the instructions of an unpaced byte and of a whole
# session (callgrind), then the Google Benchmark programs when they were built.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -x build/zarkdoor || ! -x build/zarkcfg ]]; then
    echo "build/zarkdoor and build/zarkcfg are missing: run make build first" >&2
    exit 1
fi
python3 bench/startup.py --door build/zarkdoor --zarkcfg build/zarkcfg "$@"
python3 bench/line.py --door build/zarkdoor --zarkcfg build/zarkcfg --zarksample build/zarksample
python3 bench/idle.py --door build/zarkdoor --zarkcfg build/zarkcfg --nodes 1 --nodes 64
python3 bench/instructions.py --door build/zarkdoor --zarkcfg build/zarkcfg --zarksample build/zarksample
if [[ -x build/zark_bench ]]; then
    build/zark_bench
fi
