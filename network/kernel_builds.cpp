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

// The row of one build: its name, its test, and its entry point of every
// kernel (<kernel>_<build>), in the order of KernelBuild.
#define RTRL_BUILD_ROW(name, build, runs)                                                    \
  {                                                                                          \
    name, runs, forward_##build, hand_over_##build, compute_history_##build,                 \
        adjust_weights_##build, add_scaled_parameters_##build, bptt_back_propagate_##build,  \
        snap1_carry_##build, snap1_adjust_hidden_layer_##build, uoro_update_factors_##build, \
        uoro_adjust_hidden_layer_##build                                                     \
  }

const KernelBuild kBuilds[] = {
#if RTRL_WIDE_KERNELS
    RTRL_BUILD_ROW("avx512", avx512, avx512_runs),
    RTRL_BUILD_ROW("avx2", avx2, avx2_runs),
#endif
    RTRL_BUILD_ROW("baseline", baseline, always),
};

#undef RTRL_BUILD_ROW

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
