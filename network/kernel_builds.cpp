// The table of the kernels' builds and the pick of the one that runs.
#include "network/kernel_builds.h"

#include <cstring>

#include "network/kernel_support.h"

namespace {

bool baseline_runs() { return true; }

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

// The place of each build in kBuilds.
#define RTRL_BUILD_PLACE(build, unused) kPlaceOf_##build,
enum { RTRL_EACH_BUILD(RTRL_BUILD_PLACE, ) };
#undef RTRL_BUILD_PLACE

// The row of one build: its name, its test, its place, and its entry point
// of every kernel of the step (<kernel>_<build>), in the order of
// KernelBuild.
#define RTRL_ENTRY_baseline(kernel, params, args) kernel##_baseline,
#define RTRL_ENTRY_avx2(kernel, params, args) kernel##_avx2,
#define RTRL_ENTRY_avx512(kernel, params, args) kernel##_avx512,
#define RTRL_BUILD_ROW(build, unused) \
  {#build, build##_runs, kPlaceOf_##build, RTRL_STEP_KERNELS(RTRL_ENTRY_##build)},

const KernelBuild kBuilds[] = {RTRL_EACH_BUILD(RTRL_BUILD_ROW, )};

#undef RTRL_BUILD_ROW
#undef RTRL_ENTRY_baseline
#undef RTRL_ENTRY_avx2
#undef RTRL_ENTRY_avx512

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
