#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs the key
# decoder's fuzzer for 30 seconds, starting from the committed corpus (new
# inputs it finds go to a scratch copy, not into the tree).
#   tests/fuzz.sh [seconds]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${RTRL_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
seconds=${1:-30}

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRTRL_FUZZ=ON -DRTRL_BUILD_TESTS=OFF -DRTRL_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --target key_decoder_fuzz -j8

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source_dir"/fuzz/corpus/key_decoder/* "$scratch"/
"$build_dir"/fuzz/key_decoder_fuzz -max_total_time="$seconds" -max_len=256 \
    -artifact_prefix="$build_dir"/ "$scratch"
