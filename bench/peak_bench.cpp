// The machine's own limit for the kernels' arithmetic: independent vector
// multiplies and adds, no fused multiply-add, at the vector width of each
// build of the kernels (network/kernel_builds.h) that the processor runs.
//
//   PeakMulAdd/avx512     eight doubles a vector (zmm)
//   PeakMulAdd/avx2       four (ymm)
//   PeakMulAdd/baseline   two (SSE2, xmm)
//   SensitivityInnerLoop/<build>   the sensitivity update's inner loop in
//                         the same assembly, its operands in the cache: the
//                         most that the kernel's shape reaches (below)
//   InnerLoopLoads/avx2_w_held, /avx2_one_broadcast   that loop with fewer
//                         loads a k, to show what its loads cost
//   PeakMulAddCores/avx512/N   PeakMulAdd/avx512 on N threads at once, N =
//                         1, 2, 4, 8 and 15: the peak of N cores
//
// A round is 8 x N multiplies on N chains (x = x x, x = 1) and as many adds
// on N more (x = x + x, x = 0): N = 12 in 24 of the 32 registers of a
// processor with AVX-512, at every width; N = 8 in the 16 of one without:
// at least two pipes times a latency of four, so that only the pipes limit
// it.
// The loop is written in assembly, so that no register allocation or
// scheduling of the compiler stands between it and the pipes. One multiply
// and one add of a lane is one multiply-add of the kernels (items = such
// pairs).
//
// Counters: GHz, the core's clock, measured around every timed loop on a
// chain of dependent integer additions (one a cycle); pairs_per_cycle, the
// pairs over the cycles of the timed loops. A core with two multiply pipes
// and two add pipes of the full width reads 2 x the lanes; one whose adds
// share the multiply pipes, or that takes 512-bit work in halves, reads half
// of that.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "bench/memory_manager.h"
#include "network/kernel_builds.h"
#include "network/thread_team.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

alignas(64) const double kOnes[8] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
alignas(64) const double kZeros[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

// rounds rounds: MOV sets the registers of class R, MUL and ADD are one instruction on
// register \\r of the chain, in the two-operand form of SSE2 or the
// three-operand form of VEX and EVEX.
#define PEAK_LOOP_(MOV, R, MUL, ADD, MC, AC) \
  ".irp r, " MC "\n\t" MOV " %[one], %%" R   \
  "\\r\n\t.endr\n\t"                         \
  ".irp r, " AC "\n\t" MOV " %[zero], %%" R  \
  "\\r\n\t.endr\n\t"                         \
  "1:\n\t.rept 8\n\t"                        \
  ".irp r, " MC "\n\t" MUL                   \
  "\n\t.endr\n\t"                            \
  ".irp r, " AC "\n\t" ADD                   \
  "\n\t.endr\n\t"                            \
  ".endr\n\t"                                \
  "dec %[rounds]\n\t"                        \
  "jnz 1b\n\t"
// Eight chains of each in the 16 registers of SSE2 and AVX2, twelve in 24
// of the 32 of AVX-512.
#define CHAINS8 "0,1,2,3,4,5,6,7", "8,9,10,11,12,13,14,15"
#define CHAINS12 "0,1,2,3,4,5,6,7,8,9,10,11", "12,13,14,15,16,17,18,19,20,21,22,23"
#define PEAK_LOOP(...) PEAK_LOOP_(__VA_ARGS__)
#define PEAK_OPERANDS                                                               \
  : [rounds] "+r"(rounds)                                                             \
  : [one] "m"(kOnes), [zero] "m"(kZeros)                                              \
  : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", \
    "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc", "memory" EXTRA_CLOBBERS
#define EXTRA_CLOBBERS

void sse2_rounds(long long rounds) {
  asm volatile(PEAK_LOOP("movapd", "xmm", "mulpd %%xmm\\r, %%xmm\\r", "addpd %%xmm\\r, %%xmm\\r",
                         CHAINS8) PEAK_OPERANDS);
}

void avx2_rounds(long long rounds) {
  asm volatile(PEAK_LOOP("vmovapd", "ymm", "vmulpd %%ymm\\r, %%ymm\\r, %%ymm\\r",
                         "vaddpd %%ymm\\r, %%ymm\\r, %%ymm\\r",
                         CHAINS8) "vzeroupper\n\t" PEAK_OPERANDS);
}

// The registers past 15 exist only where AVX-512 is compiled in; with them,
// the 256-bit and 128-bit loops take twelve chains too, so that a latency of
// four does not hold them under the pipes' limit.
#undef EXTRA_CLOBBERS
#define EXTRA_CLOBBERS , "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23"
__attribute__((target("avx512f"))) void avx512_rounds(long long rounds) {
  asm volatile(PEAK_LOOP("vmovapd", "zmm", "vmulpd %%zmm\\r, %%zmm\\r, %%zmm\\r",
                         "vaddpd %%zmm\\r, %%zmm\\r, %%zmm\\r",
                         CHAINS12) "vzeroupper\n\t" PEAK_OPERANDS);
}

__attribute__((target("avx512f,avx512vl"))) void avx2_rounds12(long long rounds) {
  asm volatile(PEAK_LOOP("vmovapd", "ymm", "vmulpd %%ymm\\r, %%ymm\\r, %%ymm\\r",
                         "vaddpd %%ymm\\r, %%ymm\\r, %%ymm\\r",
                         CHAINS12) "vzeroupper\n\t" PEAK_OPERANDS);
}

__attribute__((target("avx512f,avx512vl"))) void sse2_rounds12(long long rounds) {
  asm volatile(PEAK_LOOP("vmovapd", "xmm", "vmulpd %%xmm\\r, %%xmm\\r, %%xmm\\r",
                         "vaddpd %%xmm\\r, %%xmm\\r, %%xmm\\r",
                         CHAINS12) "vzeroupper\n\t" PEAK_OPERANDS);
}

// The inner loop of the sensitivity update for the program's 16 units
// (network/sensitivity.cpp), in assembly, its operands in the first-level
// cache: R rows of sums of NV vectors each, zeroed, then for each of 16 k the
// row k of w loaded in NV vectors and row r's element k broadcast, one
// multiply into a spare register and one add into the sum for each of the
// R x NV vectors. It is the most that the kernel's shape can reach on this
// core, where every multiply takes one operand from a load: avx2, R = 2 and
// NV = 4 (8 sums, 4 w and 2 broadcasts in the 16 registers); avx512, R = 8
// and NV = 2 (16 sums, 2 w, 1 broadcast and 2 spares of the 32).
alignas(64) double shape_w[16 * 16];
alignas(64) double shape_p[8 * 16];

#define SHAPE_OPERANDS                                                              \
  : [rounds] "+r"(rounds)                                                             \
  : [w] "r"(shape_w), [p] "r"(shape_p)                                                \
  : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", \
    "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc", "memory" EXTRA_CLOBBERS

// One multiply of w vector W by broadcast B into spare T, added into sum S.
#define SHAPE_TERM(R, W, B, T, S) \
  "vmulpd %%" R W ", %%" R B ", %%" R T "\n\tvaddpd %%" R T ", %%" R S ", %%" R S "\n\t"

#undef EXTRA_CLOBBERS
#define EXTRA_CLOBBERS
// Row r of the avx2 shape: its broadcast BROADCAST (or none, the element
// held in register B), then the four terms into sums S0 to S3.
#define ROW2(BROADCAST, B, S0, S1, S2, S3)                                          \
  BROADCAST SHAPE_TERM("ymm", "8", B, "13", S0) SHAPE_TERM("ymm", "9", B, "13", S1) \
      SHAPE_TERM("ymm", "10", B, "13", S2) SHAPE_TERM("ymm", "11", B, "13", S3)
#define LOAD_W2                                                       \
  "vmovupd k*128(%[w]), %%ymm8\n\tvmovupd k*128+32(%[w]), %%ymm9\n\t" \
  "vmovupd k*128+64(%[w]), %%ymm10\n\tvmovupd k*128+96(%[w]), %%ymm11\n\t"
// BEFORE runs once, then each round: the eight sums zeroed, and for each k
// the loads LOADS, then the two rows' terms.
#define AVX2_SHAPE(NAME, BEFORE, LOADS, ROW0, ROW1)                                            \
  void NAME(long long rounds) {                                                                \
    asm volatile(".set k, 0\n\t" BEFORE                                                        \
                 "1:\n\t"                                                                      \
                 ".irp r, 0,1,2,3,4,5,6,7\n\tvxorpd %%ymm\\r, %%ymm\\r, %%ymm\\r\n\t.endr\n\t" \
                 ".set k, 0\n\t.rept 16\n\t" LOADS ROW0 ROW1                                   \
                 ".set k, k+1\n\t.endr\n\t"                                                    \
                 "dec %[rounds]\n\t"                                                           \
                 "jnz 1b\n\t"                                                                  \
                 "vzeroupper\n\t" SHAPE_OPERANDS);                                             \
  }
#define BROADCAST_ROW0 "vbroadcastsd k*8(%[p]), %%ymm12\n\t"
#define BROADCAST_ROW1 "vbroadcastsd k*8+128(%[p]), %%ymm12\n\t"

// The kernel's shape: four loads of w and two broadcasts a k.
AVX2_SHAPE(avx2_shape_rounds, "", LOAD_W2, ROW2(BROADCAST_ROW0, "12", "0", "1", "2", "3"),
           ROW2(BROADCAST_ROW1, "12", "4", "5", "6", "7"))
// The same with w's row held in registers: the two broadcasts alone.
AVX2_SHAPE(avx2_shape_w_held, LOAD_W2, "", ROW2(BROADCAST_ROW0, "12", "0", "1", "2", "3"),
           ROW2(BROADCAST_ROW1, "12", "4", "5", "6", "7"))
// The same with the second row's element held: four loads of w and one
// broadcast.
AVX2_SHAPE(avx2_shape_one_broadcast, "vbroadcastsd 128(%[p]), %%ymm14\n\t", LOAD_W2,
           ROW2(BROADCAST_ROW0, "12", "0", "1", "2", "3"), ROW2("", "14", "4", "5", "6", "7"))

#undef EXTRA_CLOBBERS
#define EXTRA_CLOBBERS , "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23"
__attribute__((target("avx512f"))) void avx512_shape_rounds(long long rounds) {
#define ROW8(OFFSET, S0, S1)                                                               \
  "vbroadcastsd k*8+" OFFSET "(%[p]), %%zmm18\n\t" SHAPE_TERM("zmm", "16", "18", "19", S0) \
      SHAPE_TERM("zmm", "17", "18", "20", S1)
  asm volatile(
      "1:\n\t"
      ".irp r, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n\t"
      "vpxorq %%zmm\\r, %%zmm\\r, %%zmm\\r\n\t.endr\n\t"
      ".set k, 0\n\t.rept 16\n\t"
      "vmovupd k*128(%[w]), %%zmm16\n\tvmovupd k*128+64(%[w]), %%zmm17\n\t"  //
      ROW8("0", "0", "1") ROW8("128", "2", "3") ROW8("256", "4", "5") ROW8("384", "6", "7")
      ROW8("512", "8", "9") ROW8("640", "10", "11") ROW8("768", "12", "13")
      ROW8("896", "14", "15")
      ".set k, k+1\n\t.endr\n\t"
      "dec %[rounds]\n\t"
      "jnz 1b\n\t"
      "vzeroupper\n\t" SHAPE_OPERANDS);
#undef ROW8
}

// The core's clock in Hz: 2^21 dependent integer additions, each one cycle.
double core_clock() {
  unsigned long long x = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < (1 << 15); ++r) asm volatile(".rept 64\n\tadd $1, %0\n\t.endr" : "+r"(x));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return 64.0 * (1 << 15) / took.count();
}

constexpr long long kRounds = 1 << 16;

// Times the loop alone (manual time) and counts its cycles at the clock
// measured just before and just after it; a round of the loop makes
// `vectors` vector multiplies and as many adds, of `lanes` lanes each.
void peak(benchmark::State& state, void (*loop)(long long), int lanes, int vectors) {
  double seconds = 0.0, cycles = 0.0;
  for (auto _ : state) {
    const double before = core_clock();
    const auto start = std::chrono::steady_clock::now();
    loop(kRounds);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double after = core_clock();
    state.SetIterationTime(took.count());
    seconds += took.count();
    cycles += took.count() * (before + after) / 2.0;
  }
  const double pairs = static_cast<double>(state.iterations()) * kRounds * vectors * lanes;
  set_items_processed(state, static_cast<long long>(pairs));
  set_counter(state, "GHz", cycles / seconds / 1e9);
  set_counter(state, "pairs_per_cycle", pairs / cycles);
}

// The avx512 peak on a team of N threads at once (network/thread_team.h):
// the N-core peak, the loop run once for every part of the team's call
// (four a thread), timed from the first start to the last end (items =
// pairs over all parts).
void peak_cores(benchmark::State& state, int threads) {
  static std::map<int, std::unique_ptr<CThreadTeam>> teams;
  std::unique_ptr<CThreadTeam>& team = teams[threads];
  if (!team) team.reset(new CThreadTeam(threads));
  for (auto _ : state) team->Run([](int, int) { avx512_rounds(kRounds); });
  set_items_processed(
      state, static_cast<long long>(state.iterations()) * kRounds * 8 * 12 * 8 * team->Parts());
}

// One of each for every build of the kernels in this binary that the
// processor runs (the baseline has no inner loop of its own for 16 units).
int register_peaks() {
  __builtin_cpu_init();
  const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  const struct {
    const char* build;
    void (*loop)(long long);
    int lanes, chains;
    void (*shape)(long long);
    int shape_vectors;
  } widths[] = {
      {"avx512", avx512_rounds, 8, 12, avx512_shape_rounds, 16 * 16},
      {"avx2", wide ? avx2_rounds12 : avx2_rounds, 4, wide ? 12 : 8, avx2_shape_rounds, 16 * 8},
      {"baseline", wide ? sse2_rounds12 : sse2_rounds, 2, wide ? 12 : 8, nullptr, 0}};
  for (const auto& w : widths) {
    const KernelBuild* build = find_kernel_build(w.build);
    if (build == nullptr || !build->runs_here()) continue;
    const std::string name = std::string("BM_PeakMulAdd/") + w.build;
    benchmark::RegisterBenchmark(name.c_str(), peak, w.loop, w.lanes, 8 * w.chains)
        ->UseManualTime();
    if (w.shape == nullptr) continue;
    const std::string shape = std::string("BM_SensitivityInnerLoop/") + w.build;
    benchmark::RegisterBenchmark(shape.c_str(), peak, w.shape, w.lanes, w.shape_vectors)
        ->UseManualTime();
  }
  const KernelBuild* avx512 = find_kernel_build("avx512");
  if (avx512 != nullptr && avx512->runs_here())
    for (int threads : {1, 2, 4, 8, 15})
      benchmark::RegisterBenchmark(("BM_PeakMulAddCores/avx512/" + std::to_string(threads)).c_str(),
                                   peak_cores, threads)
          ->UseRealTime();
  // What the loads of the avx2 shape cost: the same loop with fewer of them.
  const KernelBuild* avx2 = find_kernel_build("avx2");
  if (avx2 != nullptr && avx2->runs_here()) {
    benchmark::RegisterBenchmark("BM_InnerLoopLoads/avx2_w_held", peak, avx2_shape_w_held, 4,
                                 16 * 8)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_InnerLoopLoads/avx2_one_broadcast", peak,
                                 avx2_shape_one_broadcast, 4, 16 * 8)
        ->UseManualTime();
  }
  return 0;
}

const int registered = register_peaks();

}  // namespace

#endif
