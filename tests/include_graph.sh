#!/usr/bin/env bash
# Every room includes only itself and the rooms below it, so that no arrow
# runs back up (a header of templates compiles anywhere: linking alone does
# not catch it). Reads each #include "..." line of the rooms' sources and
# prints every one that names a room it may not use.
#   include_graph.sh [source dir]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Each room and the rooms it may include, besides itself.
declare -A allowed=(
  [arrays]=""
  [network]="arrays"
  [task]="network arrays"
  [process]=""
  [console]="process arrays"
  [display]="console process network arrays"
  [app]="display console process task network arrays"
  [train]="process task network arrays"
  [testing]="console process network arrays"
)

faults=0
for room in "${!allowed[@]}"; do
  [[ -d $room ]] || { echo "FAIL: no room $room/"; faults=$((faults + 1)); continue; }
  while IFS=: read -r file line text; do
    target=${text#*\"}
    target=${target%%\"*}
    top=${target%%/*}
    [[ $target == */* ]] || continue
    [[ $top == "$room" ]] && continue
    ok=0
    for lower in ${allowed[$room]}; do [[ $top == "$lower" ]] && ok=1; done
    if ((!ok)); then
      echo "FAIL: $file:$line includes \"$target\": $room/ may use only ${allowed[$room]:-itself}"
      faults=$((faults + 1))
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$room" \
             --include='*.h' --include='*.cpp' || true)
done
# Inside train/, each sub-room includes only itself and the sub-rooms after
# it in this order; train/main.cpp, above them all, wires them.
train_order=(runs output files cli core)
declare -A train_rank=()
for rank in "${!train_order[@]}"; do train_rank[${train_order[rank]}]=$rank; done
for dir in train/*/; do
  sub=${dir#train/}
  sub=${sub%/}
  [[ -n ${train_rank[$sub]+set} ]] ||
    { echo "FAIL: train/$sub/ has no place in the order of train/"; faults=$((faults + 1)); }
done
for sub in "${train_order[@]}"; do
  [[ -d train/$sub ]] || { echo "FAIL: no sub-room train/$sub/"; faults=$((faults + 1)); continue; }
  below="${train_order[*]:$((train_rank[$sub] + 1))}"
  while IFS=: read -r file line text; do
    target=${text#*\"}
    target=${target%%\"*}
    [[ $target == train/*/* ]] || continue
    to=${target#train/}
    to=${to%%/*}
    [[ $to == "$sub" ]] && continue
    if [[ -z ${train_rank[$to]+set} ]] || ((train_rank[$to] < train_rank[$sub])); then
      echo "FAIL: $file:$line includes \"$target\": train/$sub/ may use only ${below:-itself}"
      faults=$((faults + 1))
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "train/$sub" \
             --include='*.h' --include='*.cpp' || true)
done

((faults == 0)) && echo "every include runs down"
exit $((faults > 0))
