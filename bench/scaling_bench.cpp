// One training of exact RTRL on several threads, and the machine's limits
// beside it: the memory's bandwidth on one core and on many.
//
//   ExactRtrl/H/N       one example through C_RNN::Evaluate of C_RNN(2, 8, H, 4),
//                       its sensitivity update and adjustment shared by a team
//                       of N threads (network/thread_team.h), H = 32, 64 and
//                       128, N = 1, 2, 4, 8 and 15 (items = examples); the
//                       counter muladds_per_example is the example's
//                       multiply-adds, bytes_per_example the bytes that its
//                       sensitivity updates and adjustment stream (each update
//                       reads the previous copy's sensitivities and writes the
//                       current one's, the adjustment reads one copy's)
//   StreamRead/N        N threads each sum their part of a 256 MB block in
//                       vectors of eight doubles (bytes = bytes read)
//   StreamWrite/N       N threads each fill their part of it (bytes = bytes
//                       written)
//
// The multi-core peak of the arithmetic is BM_PeakMulAddCores
// (peak_bench.cpp); bench/scaling.sh runs them side by side and gives each
// training's share of the N-core peak.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "bench/memory_manager.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "network/thread_team.h"
#include "task/adder.h"

namespace {

struct ExactRtrlBench {
  static constexpr int kExamples = 16;
  CVector<double> input[kExamples];
  CVector<double> target[kExamples];
  std::unique_ptr<C_RNN> net;
  std::unique_ptr<CThreadTeam> team;
  int next = 0;

  ExactRtrlBench(int hidden, int threads) : team(new CThreadTeam(threads)) {
    seed_random(7);
    for (int e = 0; e < kExamples; ++e) {
      input[e].Resize(kInputs);
      target[e].Resize(kOutputs);
      make_example(input[e], target[e]);
    }
    net.reset(new C_RNN(kRing, kInputs, hidden, kOutputs));
  }
};

void BM_ExactRtrl(benchmark::State& state) {
  const int hidden = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  static std::map<std::pair<int, int>, std::unique_ptr<ExactRtrlBench>> benches;
  std::unique_ptr<ExactRtrlBench>& bench = benches[{hidden, threads}];
  if (!bench) bench.reset(new ExactRtrlBench(hidden, threads));
  const CThreadTeamScope shared(bench->team.get());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bench->net->Evaluate(bench->input[bench->next], bench->target[bench->next]));
    bench->next = (bench->next + 1) % ExactRtrlBench::kExamples;
  }
  set_items_processed(state, state.iterations());
  // C_RNN(2, 8, H, 4): I = 9 inputs, O = 5 outputs, 1 + I + H members of H
  // rows of H sensitivities.
  const double H = hidden, I = kInputs + 1, O = kOutputs + 1, rows = H * (1 + I + H);
  const double muladds = 5 * rows * H * H + O * rows * H + O * (1 + I + H) + 5 * (H + O) * (I + H);
  set_counter(state, "muladds_per_example", muladds);
  set_counter(state, "bytes_per_example", 8.0 * rows * H * (5 * 2 + (kRing - 1)));
}
BENCHMARK(BM_ExactRtrl)
    ->ArgsProduct({{32, 64, 128}, {1, 2, 4, 8, 15}})
    ->ArgNames({"H", "threads"})
    ->UseRealTime();

// The block that the streams run over: far past the last-level cache.
constexpr long long kStreamDoubles = 32LL << 20;  // 256 MB

double* stream_block() {
  static double* block = [] {
    double* b = new double[kStreamDoubles];
    std::memset(b, 0, kStreamDoubles * sizeof(double));
    return b;
  }();
  return block;
}

typedef double lanes8 __attribute__((vector_size(64)));

__attribute__((target("avx512f"))) double read_part(const double* x, long long n) {
  lanes8 s[4] = {};
  for (long long i = 0; i + 32 <= n; i += 32)
    for (int v = 0; v < 4; ++v) {
      lanes8 a;
      std::memcpy(&a, x + i + 8 * v, sizeof a);
      s[v] += a;
    }
  const lanes8 t = (s[0] + s[1]) + (s[2] + s[3]);
  return t[0] + t[7];
}

__attribute__((target("avx512f"))) void write_part(double* x, long long n, double value) {
  const lanes8 a = {value, value, value, value, value, value, value, value};
  for (long long i = 0; i + 8 <= n; i += 8) std::memcpy(x + i, &a, sizeof a);
}

template <bool Write>
void stream(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  static std::map<int, std::unique_ptr<CThreadTeam>> teams;
  std::unique_ptr<CThreadTeam>& team = teams[threads];
  if (!team) team.reset(new CThreadTeam(threads));
  double* block = stream_block();
  double sums[CThreadTeam::kMaxThreads] = {};
  for (auto _ : state) {
    team->Run([&](int part, int parts) {
      const long long from = kStreamDoubles * part / parts,
                      to = kStreamDoubles * (part + 1) / parts;
      if (Write)
        write_part(block + from, to - from, 1.0 + part);
      else
        sums[part] = read_part(block + from, to - from);
    });
    benchmark::DoNotOptimize(sums);
    benchmark::ClobberMemory();
  }
  set_bytes_processed(state, state.iterations() * kStreamDoubles * 8);
}

void BM_StreamRead(benchmark::State& state) { stream<false>(state); }
void BM_StreamWrite(benchmark::State& state) { stream<true>(state); }
BENCHMARK(BM_StreamRead)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->UseRealTime();
BENCHMARK(BM_StreamWrite)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->UseRealTime();

}  // namespace
