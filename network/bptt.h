// The bptt learning rule: truncated back-propagation through the example's
// five steps, the hidden state that enters the example taken as fixed; its
// formula is at the top of network/bptt.cpp. Cost H^2 a step.
#pragma once

#include "arrays/checked_array.h"
#include "network/kernel_builds.h"
#include "network/rnn.h"

// The most examples that the backward pass reaches through (--truncation).
constexpr int kMaxTruncation = 1024;

// The examples that the backward pass reaches through, 1 to kMaxTruncation
// (1: the example's own five steps); a type of its own, so that no other
// number passes for it.
struct Truncation {
  int examples = 1;
};

// The steps record what the backward pass reads; the adjustment runs it.
class BpttRule {
 public:
  BpttRule(C_RNN& net, double rate, Truncation truncation = Truncation{});
  void Step(C_RNN& net, int t, const KernelBuild& kernels);
  void Adjust(C_RNN& net, const KernelBuild& kernels);
  // Nothing is carried from one example to the next.
  template <class Visit>
  void ForEachState(Visit&&) {}

 private:
  double rate_;
  CMatrix inputs_;         // [5][I]  [t][a]: x_t[a]
  CMatrix states_;         // [5][H]  [t][k]: h_t[k]
  CVector<double> back_;   // [H]  g_t, the error sent back onto h_t
  CVector<double> local_;  // [4 H]  e of steps 1 ... 4, g through the slopes of h_t
};
