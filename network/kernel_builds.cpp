// The table of the kernels' builds and the pick of the one that runs.
#include "network/kernel_builds.h"

#include <cstring>

#include "network/kernel_support.h"

namespace {

bool always() { return true; }

#if RTRL_WIDE_KERNELS
// The processor's features, read by the compiler's runtime, which also asks
// the operating system whether it saves the wider registers.
bool avx512_runs() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
}

bool avx2_runs() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

const KernelBuild kBuilds[] = {
#if RTRL_WIDE_KERNELS
    {"avx512", avx512_runs, forward_avx512, hand_over_avx512, compute_history_avx512,
     adjust_weights_avx512},
    {"avx2", avx2_runs, forward_avx2, hand_over_avx2, compute_history_avx2, adjust_weights_avx2},
#endif
    {"baseline", always, forward_baseline, hand_over_baseline, compute_history_baseline,
     adjust_weights_baseline},
};

constexpr int kBuildCount = sizeof kBuilds / sizeof kBuilds[0];

const KernelBuild& pick() {
  for (const KernelBuild& build : kBuilds)
    if (build.runs_here()) return build;
  return kBuilds[kBuildCount - 1];
}

}  // namespace

const KernelBuild* kernel_builds(int& count) {
  count = kBuildCount;
  return kBuilds;
}

const KernelBuild* find_kernel_build(const char* name) {
  for (const KernelBuild& build : kBuilds)
    if (std::strcmp(build.name, name) == 0) return &build;
  return nullptr;
}

const KernelBuild& loaded_kernels() {
  static const KernelBuild& picked = pick();
  return picked;
}
