// The kernels of the program's training step, each named once with its
// parameters.
//
// The row of a kernel, RTRL_KERNEL_<kernel>(X), calls
// X(kernel, (parameters), (arguments)): the parenthesised parameter list of
// its entry points and the names that hand them on to its template. From
// the rows come each build's entry points (<kernel>_<build>, stamped out by
// RTRL_KERNEL_BUILDS in network/kernel_support.h, which also declares them)
// and the fields of the table of builds (KernelBuild in
// network/kernel_builds.h), in the order of the list below.
//
// A new kernel of the step is a row here and a name in the list; its file
// then writes `template <class Build> void kernel(...)` and
// RTRL_KERNEL_BUILDS(kernel). A learning rule's kernels are not listed
// here: each is written once, in the rule's own file, with
// RTRL_RULE_KERNEL (network/kernel_support.h).
#pragma once

// C_RNNLayer::Evaluate: L's forward pass into next_hidden.
#define RTRL_KERNEL_forward(X) \
  X(forward, (C_RNNLayer & L, CVector<double> & next_hidden), (L, next_hidden))
// C_RNNLayer::FillWeights: from's parameters into to.
#define RTRL_KERNEL_hand_over(X) X(hand_over, (C_RNNLayer & to, C_RNNLayer & from), (to, from))
// C_RNN::ComputeHistoryTensor: C's sensitivities from P, the copy before
// it; part p of parts writes the rows from row_part_start(p) on, up to those
// of part p + 1 (network/kernel_builds.h), and parts 0 ... parts-1 together
// write them all, each element with the same bits at any number of parts.
#define RTRL_KERNEL_compute_history(X) \
  X(compute_history, (C_RNNLayer & C, C_RNNLayer & P, int part, int parts), (C, P, part, parts))
// C_RNN::AdjustWeights: part p of parts takes the hidden-layer parameters of
// the members from part_start(p) on, up to those of part p + 1, part 0 the
// output layer besides; the same bits at any number of parts.
#define RTRL_KERNEL_adjust_weights(X) \
  X(adjust_weights, (C_RNN & net, int part, int parts), (net, part, parts))

// The list: X(kernel, (parameters), (arguments)) for every kernel, in order.
// clang-format off
#define RTRL_STEP_KERNELS(X)       \
  RTRL_KERNEL_forward(X)           \
  RTRL_KERNEL_hand_over(X)         \
  RTRL_KERNEL_compute_history(X)   \
  RTRL_KERNEL_adjust_weights(X)
// clang-format on
