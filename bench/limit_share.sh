#!/usr/bin/env bash
# The share of the machine's limit that the training step, the sensitivity
# update and the adjustment reach, for each wide build of the kernels that
# the processor runs. Each round runs, for one build, the peak of its width
# (BM_PeakMulAdd) and the three benchmarks in one invocation, on one pinned
# core, so that each share is taken at the clock of that moment; the builds
# take turns, and the medians over the rounds close the table.
#   limit_share.sh path/to/rtrl_bench [rounds, 5] [core, the last]
# The limit of a call is its multiply-adds over the peak's pairs a second:
# 568,515 an example, 106,496 a sensitivity update, 33,410 an adjustment.
# The last column is the share that the sensitivity update's inner loop
# reaches in assembly from the first-level cache (BM_SensitivityInnerLoop):
# the most that the update's shape allows on the core at hand.
set -euo pipefail
bench=${1:?usage: limit_share.sh path/to/rtrl_bench [rounds] [core]}
rounds=${2:-5}
core=${3:-$(($(nproc) - 1))}
builds=$("$bench" --benchmark_list_tests | sed -n 's|^BM_PeakMulAdd/\(avx[0-9]*\).*|\1|p')
for r in $(seq 1 "$rounds"); do
  for b in $builds; do
    taskset -c "$core" "$bench" --benchmark_min_time=0.2 --benchmark_format=csv \
      --benchmark_filter="^BM_(PeakMulAdd|SensitivityInnerLoop|TrainingStep|SensitivityUpdate|Adjustment)/$b(/|\$)" \
      2>/dev/null | awk -F, -v r="$r" -v b="$b" '
        /PeakMulAdd/ { peak = $7; ghz = $(NF - 1); ppc = $NF }
        /SensitivityInnerLoop/ { inner = $NF }
        /"BM_TrainingStep\// { step = $7 }
        /"BM_SensitivityUpdate\// { sens = $7 }
        /"BM_Adjustment\// { adj = $7 }
        END { printf "%d %s %.2f %.2f %.0f %.2f %.2f %.1f %.1f %.1f %.1f\n", r, b, ghz, ppc, step,
                     1e6 / sens, 1e6 / adj, 100 * step * 568515 / peak, 100 * sens * 106496 / peak,
                     100 * adj * 33410 / peak, 100 * inner / ppc }'
  done
done | awk '
  { print; n[$2]++; k = $2 SUBSEP n[$2]; rate[k] = $5; us[k] = $6; ua[k] = $7; st[k] = $8
    se[k] = $9; ad[k] = $10; il[k] = $11; order[$2] = 1 }
  function median(a, b, m,   v, i, j, t, c) {
    c = 0; for (i = 1; i <= m; i++) v[++c] = a[b SUBSEP i]
    for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2 }
  BEGIN { print "round build GHz pairs/cycle examples/s sensitivity_us adjustment_us step% sensitivity% adjustment% inner_loop%" }
  END { for (b in order) printf "median %s - - %.0f %.2f %.2f %.1f %.1f %.1f %.1f\n", b,
          median(rate, b, n[b]), median(us, b, n[b]), median(ua, b, n[b]), median(st, b, n[b]),
          median(se, b, n[b]), median(ad, b, n[b]), median(il, b, n[b]) }'
