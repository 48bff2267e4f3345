#!/usr/bin/env bash
# A configure on a machine without tmux leaves every end-to-end test out,
# with the one line that says so, as the README promises: the tree is
# configured afresh with a PATH that holds every program of this one's but
# tmux, CMake's own list of system folders turned off (it would find tmux
# in /usr/bin), and ctest must then list no e2e test.
#   e2e_without_tmux.sh <cmake> <ctest> <source dir>
set -u
cmake=${1:?usage: e2e_without_tmux.sh cmake ctest source-dir}
ctest=${2:?}
source_dir=${3:?}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every program on PATH, tmux aside; the first of a name wins, as on PATH.
mkdir "$scratch/bin"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  [[ -d $dir ]] || continue
  for program in "$dir"/*; do
    name=${program##*/}
    [[ $name == tmux || -e $scratch/bin/$name || ! -x $program ]] && continue
    ln -s "$program" "$scratch/bin/$name"
  done
done

if ! PATH="$scratch/bin" "$cmake" -S "$source_dir" -B "$scratch/build" \
  -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_BUILD_TYPE=Release >"$scratch/configure.log" 2>&1; then
  fail "the configure without tmux failed: $(tail -5 "$scratch/configure.log")"
else
  grep -q "tmux not found: the end-to-end tests are left out" "$scratch/configure.log" ||
    fail "the configure without tmux did not say that the end-to-end tests are left out"
  listed=$(PATH="$scratch/bin" "$ctest" -N --test-dir "$scratch/build" 2>&1)
  grep -q "Test *#" <<<"$listed" || fail "ctest lists no test at all: $listed"
  e2e=$(grep -E "Test *#[0-9]+: e2e\." <<<"$listed")
  [[ -z $e2e ]] || fail "registered without tmux:"$'\n'"$e2e"
fi

((failures == 0)) && echo "without tmux every e2e test is left out"
exit $((failures > 0))
