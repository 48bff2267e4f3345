#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each for 30
# seconds, starting from its committed corpus (new inputs it finds go to a
# scratch copy, not into the tree): the key decoder's, then the checkpoint
# reader's.
#   tests/fuzz.sh [seconds per target]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${RTRL_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
seconds=${1:-30}

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRTRL_FUZZ=ON -DRTRL_BUILD_TESTS=OFF -DRTRL_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --target key_decoder_fuzz checkpoint_fuzz -j8

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# target, longest input
for run in "key_decoder 256" "checkpoint 16384"; do
  read -r target max_len <<<"$run"
  mkdir "$scratch/$target"
  cp "$source_dir"/fuzz/corpus/"$target"/* "$scratch/$target"/
  "$build_dir"/fuzz/"$target"_fuzz -max_total_time="$seconds" -max_len="$max_len" \
      -artifact_prefix="$build_dir"/"$target"- "$scratch/$target"
done
