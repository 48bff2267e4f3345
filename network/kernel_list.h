// Every numeric kernel of network/, each named once with its parameters.
//
// The row of a kernel, RTRL_KERNEL_<kernel>(X), calls
// X(kernel, (parameters), (arguments)): the parenthesised parameter list of
// its entry points and the names that hand them on to its template. From
// the rows come each build's entry points (<kernel>_<build>, stamped out by
// RTRL_KERNEL_BUILDS in network/kernel_support.h, which also declares them)
// and the fields of the table of builds (KernelBuild in
// network/kernel_builds.h), in the order of the lists below.
//
// A new kernel is a row here and a name in one of the lists; its file then
// writes `template <class Build> void kernel(...)` and
// RTRL_KERNEL_BUILDS(kernel).
#pragma once

// The program's training step.
//
// C_RNNLayer::Evaluate: L's forward pass into next_hidden.
#define RTRL_KERNEL_forward(X) \
  X(forward, (C_RNNLayer & L, CVector<double> & next_hidden), (L, next_hidden))
// C_RNNLayer::FillWeights: from's parameters into to.
#define RTRL_KERNEL_hand_over(X) X(hand_over, (C_RNNLayer & to, C_RNNLayer & from), (to, from))
// C_RNN::ComputeHistoryTensor: C's sensitivities from P, the copy before it.
#define RTRL_KERNEL_compute_history(X) X(compute_history, (C_RNNLayer & C, C_RNNLayer & P), (C, P))
// C_RNN::AdjustWeights.
#define RTRL_KERNEL_adjust_weights(X) X(adjust_weights, (C_RNN & net), (net))

// The kernels of rtrl-train's other learning rules (network/learning_rules.h),
// which run the build that their example's sequence is given.
//
// RtrlRule at a rate other than 1: D's parameters += rate R's.
#define RTRL_KERNEL_add_scaled_parameters(X) \
  X(add_scaled_parameters, (C_RNNLayer & D, C_RNNLayer & R, double rate), (D, R, rate))
// BpttRule: the backward pass through the recorded states x and h into D's
// hidden layer; g holds g_4 on entry, e is scratch.
#define RTRL_KERNEL_bptt_back_propagate(X)                                          \
  X(bptt_back_propagate,                                                            \
    (C_RNNLayer & D, C_RNNLayer & S, CMatrix & x, CMatrix & h, CVector<double> & g, \
     CVector<double> & e),                                                          \
    (D, S, x, h, g, e))
// Snap1Rule: the diagonals one step on from P.
#define RTRL_KERNEL_snap1_carry(X)                                                       \
  X(snap1_carry,                                                                         \
    (Snap1Rule & rule, C_RNNLayer & P, CVector<double> & slope, CVector<double> & self), \
    (rule, P, slope, self))
// Snap1Rule: the hidden layer's step into D from the fifth step's S.
#define RTRL_KERNEL_snap1_adjust_hidden_layer(X)                                             \
  X(snap1_adjust_hidden_layer,                                                               \
    (Snap1Rule & rule, C_RNNLayer & D, C_RNNLayer & S, double eta, CVector<double>& column), \
    (rule, D, S, eta, column))
// UoroRule: the parameters' factors and their norms one step on from P.
#define RTRL_KERNEL_uoro_update_factors(X)                                      \
  X(uoro_update_factors,                                                        \
    (UoroRule & rule, C_RNNLayer & P, CVector<double> & g, CVector<double> & v, \
     CVector<double> & pushed),                                                 \
    (rule, P, g, v, pushed))
// UoroRule: the hidden layer's step into D.
#define RTRL_KERNEL_uoro_adjust_hidden_layer(X) \
  X(uoro_adjust_hidden_layer, (UoroRule & rule, C_RNNLayer & D, double c), (rule, D, c))

// The lists: X(kernel, (parameters), (arguments)) for every kernel, in order.
// clang-format off
#define RTRL_STEP_KERNELS(X)       \
  RTRL_KERNEL_forward(X)           \
  RTRL_KERNEL_hand_over(X)         \
  RTRL_KERNEL_compute_history(X)   \
  RTRL_KERNEL_adjust_weights(X)

#define RTRL_RULE_KERNELS(X)                 \
  RTRL_KERNEL_add_scaled_parameters(X)       \
  RTRL_KERNEL_bptt_back_propagate(X)         \
  RTRL_KERNEL_snap1_carry(X)                 \
  RTRL_KERNEL_snap1_adjust_hidden_layer(X)   \
  RTRL_KERNEL_uoro_update_factors(X)         \
  RTRL_KERNEL_uoro_adjust_hidden_layer(X)
// clang-format on
