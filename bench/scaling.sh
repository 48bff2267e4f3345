#!/usr/bin/env bash
# One training of exact RTRL on 1, 2, 4, 8 and 15 threads (rtrl-train
# --threads), each beside the limits of as many cores in the same
# invocation: the peak of multiplies and adds (BM_PeakMulAddCores/avx512/N)
# and the memory's bandwidth (BM_StreamRead/N, BM_StreamWrite/N). For each
# H and N: examples/s, the share of the N-core peak that the example's
# multiply-adds reach, and the bytes its sensitivity updates and adjustment
# stream a second against the read bandwidth of N threads. Each round runs
# every N once, on the cores 0 ... N-1 (or those given); the medians over
# the rounds close the table.
#   scaling.sh path/to/rtrl_bench [rounds, 3] [cores, 0-14] [thread counts, "1 2 4 8 15"]
set -euo pipefail
bench=${1:?usage: scaling.sh path/to/rtrl_bench [rounds] [cores]}
rounds=${2:-3}
cores=${3:-0-14}
counts=${4:-1 2 4 8 15}
first=${cores%%-*}
raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
for r in $(seq 1 "$rounds"); do
  for n in $counts; do
    taskset -c "$first-$((first + n - 1))" "$bench" --benchmark_min_time=0.5 --benchmark_format=json \
      --benchmark_filter="^BM_(PeakMulAddCores/avx512/$n|ExactRtrl/H:[0-9]+/threads:$n|Stream(Read|Write)/$n)(/|\$)" \
      2>/dev/null >>"$raw"
    echo >>"$raw"
  done
done
python3 - "$raw" <<'PY'
import json, re, statistics, sys
text = open(sys.argv[1]).read()
runs, dec, i = [], json.JSONDecoder(), 0
while True:
    i = text.find('{', i)
    if i < 0: break
    obj, i = dec.raw_decode(text, i)
    runs.append(obj)
rows = {}
for run in runs:
    peak = read = write = None
    rtrl = []
    for b in run['benchmarks']:
        name = b['name']
        if name.startswith('BM_PeakMulAddCores'): peak = b['items_per_second']
        elif name.startswith('BM_StreamRead'): read = b['bytes_per_second']
        elif name.startswith('BM_StreamWrite'): write = b['bytes_per_second']
        elif name.startswith('BM_ExactRtrl'): rtrl.append(b)
    for b in rtrl:
        h, n = map(int, re.findall(r':(\d+)', b['name']))
        rate = b['items_per_second']
        share = 100 * rate * b['muladds_per_example'] / peak
        streamed = rate * b['bytes_per_example']
        rows.setdefault((h, n), []).append((rate, share, streamed / 1e9, 100 * streamed / read,
                                            peak / 1e9, read / 1e9, write / 1e9))
print('%4s %3s %12s %8s %10s %8s %12s %10s %11s' % ('H', 'N', 'examples/s', 'peak%', 'GB/s moved',
      'of read%', 'peak Gpairs', 'read GB/s', 'write GB/s'))
for (h, n) in sorted(rows):
    m = [statistics.median(c) for c in zip(*rows[(h, n)])]
    print('%4d %3d %12.1f %8.1f %10.1f %8.1f %12.1f %10.1f %11.1f' % (h, n, *m))
PY
