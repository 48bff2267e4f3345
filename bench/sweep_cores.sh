#!/usr/bin/env bash
# The aggregate rate of sweeps on 1 to N cores: for each J, the wall time of
#   rtrl-train --seeds 1-2J --jobs J --examples E --report E --quiet
# (two seeds a job), its examples a second over all seeds, the rate per job,
# and the efficiency: the rate per job against that of J = 1.
#   sweep_cores.sh path/to/rtrl-train [examples per seed, 200000] [N, the cores]
set -euo pipefail
train=${1:?usage: sweep_cores.sh path/to/rtrl-train [examples] [cores]}
examples=${2:-200000}
cores=${3:-$(nproc)}
printf '%4s %6s %9s %12s %10s %10s\n' jobs seeds "wall s" "examples/s" "per job" efficiency
one=""
for j in $(seq 1 "$cores"); do
  start=$(date +%s.%N)
  "$train" --seeds "1-$((2 * j))" --jobs "$j" --examples "$examples" --report "$examples" --quiet \
    >/dev/null
  end=$(date +%s.%N)
  awk -v j="$j" -v e="$examples" -v s="$start" -v t="$end" -v one="$one" 'BEGIN {
    wall = t - s; rate = 2 * j * e / wall; per = rate / j; if (one == "") one = per
    printf "%4d %6d %9.2f %12.0f %10.0f %9.1f%%\n", j, 2 * j, wall, rate, per, 100 * per / one }'
  if [ -z "$one" ]; then one=$(awk -v e="$examples" -v s="$start" -v t="$end" 'BEGIN { print 2 * e / (t - s) }'); fi
done
