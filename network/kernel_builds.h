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

class C_RNN;
class C_RNNLayer;
class Snap1Rule;
class UoroRule;

struct KernelBuild {
  const char* name;
  // Whether this processor (and its operating system) runs the build.
  bool (*runs_here)();
  // C_RNNLayer::Evaluate: L's forward pass into next_hidden.
  void (*forward)(C_RNNLayer& L, CVector<double>& next_hidden);
  // C_RNNLayer::FillWeights: from's parameters into to.
  void (*hand_over)(C_RNNLayer& to, C_RNNLayer& from);
  // C_RNN::ComputeHistoryTensor: C's sensitivities from P, the copy before
  // it; part p of parts writes the rows from row_part_start(p) on, up to
  // those of part p + 1 (below), and parts 0 ... parts-1 together write them
  // all, each element with the same bits at any number of parts.
  void (*compute_history)(C_RNNLayer& C, C_RNNLayer& P, int part, int parts);
  // C_RNN::AdjustWeights: part p of parts takes the hidden-layer parameters
  // of the members from part_start(p) on, up to those of part p + 1, part 0
  // the output layer besides; the same bits at any number of parts.
  void (*adjust_weights)(C_RNN& net, int part, int parts);

  // The kernels of rtrl-train's other learning rules (network/learning_rules.h),
  // which run the build that their example's sequence is given.
  // RtrlRule at a rate other than 1: D's parameters += rate R's.
  void (*add_scaled_parameters)(C_RNNLayer& D, C_RNNLayer& R, double rate);
  // BpttRule: the backward pass through the recorded states x and h into
  // D's hidden layer; g holds g_4 on entry, e is scratch.
  void (*bptt_back_propagate)(C_RNNLayer& D, C_RNNLayer& S, CMatrix& x, CMatrix& h,
                              CVector<double>& g, CVector<double>& e);
  // Snap1Rule: the diagonals one step on from P; the hidden layer's step
  // into D from the fifth step's S.
  void (*snap1_carry)(Snap1Rule& rule, C_RNNLayer& P, CVector<double>& slope,
                      CVector<double>& self);
  void (*snap1_adjust_hidden_layer)(Snap1Rule& rule, C_RNNLayer& D, C_RNNLayer& S, double eta,
                                    CVector<double>& column);
  // UoroRule: the parameters' factors and their norms one step on from P;
  // the hidden layer's step into D.
  void (*uoro_update_factors)(UoroRule& rule, C_RNNLayer& P, CVector<double>& g, CVector<double>& v,
                              CVector<double>& pushed);
  void (*uoro_adjust_hidden_layer)(UoroRule& rule, C_RNNLayer& D, double c);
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
