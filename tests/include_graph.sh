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
((faults == 0)) && echo "every include runs down"
exit $((faults > 0))
