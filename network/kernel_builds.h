// The builds of the numeric kernels in this binary, each by name, and the
// one that the program runs.
//
//   "avx512"    AVX-512 F, DQ, BW and VL: rows of 16 units in two vectors of 8
//   "avx2"      AVX2: rows of 16 units in four vectors of 4
//   "baseline"  the x86-64 baseline, or whatever the compiler targets
//
// On x86-64 (GCC or clang) the binary holds all three, widest first; with
// RTRL_KERNEL_CLONES=OFF, or on another processor, the baseline alone. The
// program runs the first build that the processor runs, picked once, the
// first time a kernel is called; there is no setting for it. Every build
// gives the same bits, which the tests check build by build, each called by
// its name.
#pragma once

#include "arrays/checked_array.h"
#include "network/kernel_list.h"

class C_RNN;
class C_RNNLayer;

struct KernelBuild {
  const char* name;
  // Whether this processor (and its operating system) runs the build.
  bool (*runs_here)();
  // Its place in kernel_builds(), by which a learning rule finds its own
  // kernels' entry points of the build (RTRL_RULE_KERNEL in
  // network/kernel_support.h).
  int index;
  // Its entry point of every kernel of the program's training step
  // (network/kernel_list.h), by the kernel's name.
#define RTRL_KERNEL_FIELD(kernel, params, args) void(*kernel) params;
  RTRL_STEP_KERNELS(RTRL_KERNEL_FIELD)
#undef RTRL_KERNEL_FIELD
};

// The parts of a kernel that several threads share (network/thread_team.h).
// The members of the hidden-layer parameters and of the sensitivities are
// numbered m = 0 (hidden_bias, bias_history), 1 ... I (input_hidden[a],
// input_history[a], a = m - 1), I + 1 ... I + H (hidden_hidden[b],
// hidden_history[b], b = m - 1 - I); each has H rows, one a unit i, and row
// i of member m is row m H + i of them all.
//
// The first of count things that part p of parts takes: the things split
// evenly, in order; part_start(count, parts, parts) = count.
inline int part_start(int count, int part, int parts) {
  return static_cast<int>(static_cast<long long>(count) * part / parts);
}
// The first row of part p of members members of H rows each: the rows split
// evenly, each part starting at a multiple of four rows of its member, so
// that the rows that the kernels take together stay in one part.
inline long long row_part_start(int members, int H, int part, int parts) {
  const long long rows = static_cast<long long>(members) * H;
  const long long at = rows * part / parts;
  return at - (at % H) % 4;
}

// The builds in this binary, widest first; count is set to their number.
const KernelBuild* kernel_builds(int& count);

// The build of that name in this binary, or nullptr.
const KernelBuild* find_kernel_build(const char* name);

// The build that the program runs: the first of kernel_builds that runs here.
const KernelBuild& loaded_kernels();
