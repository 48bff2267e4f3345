#!/usr/bin/env bash
# Runs every benchmark once at a tiny minimum time, to prove that they still
# run, and reads the memory manager's report: every benchmark must allocate
# nothing per iteration (the training steps, the kernels and the frame).
#   smoke.sh path/to/rtrl_bench
set -u
bench=${1:?usage: smoke.sh path/to/rtrl_bench}
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# Google Benchmark 1.7 takes the time as a plain number of seconds.
"$bench" --benchmark_min_time=0.001 --benchmark_format=json >"$report" || {
  echo "FAIL: $bench ended with status $?"
  exit 1
}
awk '
  /"name":/ { name = $2; gsub(/[",]/, "", name) }
  /"allocs_per_iter":/ {
    value = $2; gsub(/,/, "", value); checked++
    if (value + 0 != 0) { printf "FAIL: %s allocates %s blocks per iteration\n", name, value; bad++ }
    else printf "%s: 0 allocations per iteration\n", name
    if (name == "BM_TrainingStep" || name == "BM_CompactFrame") needed++
  }
  END {
    if (needed != 2) { print "FAIL: no memory report of BM_TrainingStep and BM_CompactFrame"; bad++ }
    exit bad > 0
  }' "$report"
