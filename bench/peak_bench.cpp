// The machine's own limit for the kernels' arithmetic: independent vector
// multiplies and adds, no fused multiply-add, at the vector width of each
// build of the kernels (network/kernel_builds.h) that the processor runs.
//
//   PeakMulAdd/avx512     eight doubles a vector (zmm)
//   PeakMulAdd/avx2       four (ymm)
//   PeakMulAdd/baseline   two (SSE2, xmm)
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
#include <string>

#include "bench/memory_manager.h"
#include "network/kernel_builds.h"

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
// measured just before and just after it.
void peak(benchmark::State& state, void (*loop)(long long), int lanes, int chains) {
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
  const double pairs = static_cast<double>(state.iterations()) * kRounds * 8.0 * chains * lanes;
  set_items_processed(state, static_cast<long long>(pairs));
  set_counter(state, "GHz", cycles / seconds / 1e9);
  set_counter(state, "pairs_per_cycle", pairs / cycles);
}

// One for each build of the kernels in this binary that the processor runs.
int register_peaks() {
  __builtin_cpu_init();
  const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  const struct {
    const char* build;
    void (*loop)(long long);
    int lanes, chains;
  } widths[] = {{"avx512", avx512_rounds, 8, 12},
                {"avx2", wide ? avx2_rounds12 : avx2_rounds, 4, wide ? 12 : 8},
                {"baseline", wide ? sse2_rounds12 : sse2_rounds, 2, wide ? 12 : 8}};
  for (const auto& w : widths) {
    const KernelBuild* build = find_kernel_build(w.build);
    if (build == nullptr || !build->runs_here()) continue;
    const std::string name = std::string("BM_PeakMulAdd/") + w.build;
    benchmark::RegisterBenchmark(name.c_str(), peak, w.loop, w.lanes, w.chains)->UseManualTime();
  }
  return 0;
}

const int registered = register_peaks();

}  // namespace

#endif
