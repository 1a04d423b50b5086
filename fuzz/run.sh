#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz/bin for FUZZ_SECONDS seconds each, all
# at once, from its seed corpus (new inputs go to build/fuzz/corpus/, the
# repository's seeds stay as they are), then prints the executions and any
# finding per target. A finding is left in build/fuzz/findings/<target>/;
# keep it in fuzz/regressions/<target>/ once the fault is fixed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}
bin=$root/build/fuzz/bin
work=$root/build/fuzz
targets=$(sed -n 's/^ZARK_FUZZ_TARGET(\([a-z0-9_]*\)).*/\1/p' fuzz/targets.def)

pids=()
for t in $targets; do
  mkdir -p "$work/corpus/$t" "$work/findings/$t" "$work/logs"
  rm -f "$work/logs/$t.log"
  "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/findings/$t/" "$work/corpus/$t" "$root/fuzz/corpus/$t" \
      >"$work/logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

printf '%-14s %12s %8s  %s\n' target executions exec/s finding
for t in $targets; do
  log=$work/logs/$t.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  finding=$(ls "$work/findings/$t" 2>/dev/null | head -1)
  if [ -n "$finding" ]; then
    what=$(grep -m1 -E 'zark fuzz:|ERROR: (Address|Leak)Sanitizer|runtime error|deadly signal' "$log")
    finding="$work/findings/$t/$finding: ${what:-see $log}"
  fi
  printf '%-14s %12s %8s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "${finding:-none}"
done
exit $status
