// The bptt learning rule: truncated back-propagation through the last K
// examples (5 K steps), the hidden state that entered the first of them
// taken as fixed; its formula is at the top of network/bptt.cpp.
//
// K = 1, the default, is the example's own five steps, and nothing is
// carried from one example to the next. From K = 2 on, the window takes in
// the transitions between its examples too (the fifth step of one into the
// first of the next, with its inputs), each sent back through the hidden
// weights of the copy that ran it, kept with the example's states as they
// were before its adjustment: the recorded states are never computed
// again. A window that reaches back to the run's first example gives the
// step of rtrl at the same rate in the ring of two, to rounding.
//
// Cost: the forward pass is every rule's; the backward pass sends the error
// back through 5 K - 1 transitions, two products of H x H a transition
// (one for the error of the state before, one for the increments of the
// hidden weights), so that it costs K times what it costs at K = 1.
// Memory: 5 K (I + 2 H) numbers for the window's inputs, states and errors,
// and K H^2 for the weights it keeps (none at K = 1), 8 bytes each: at
// 16 hidden units a window of 8 examples keeps 24 KB, at 128 units 1.1 MB,
// and the bound of 1024 examples at 1024 units 8 GB.
#pragma once

#include "arrays/checked_array.h"
#include "network/kernel_builds.h"
#include "network/rnn.h"
#include "network/rule_count.h"

// The most examples that the backward pass reaches through (--truncation):
// enough for a window that covers a short run from its first example, as
// the comparison with rtrl does; its memory grows with K H^2 (above).
constexpr int kMaxTruncation = 1024;

// The examples that the backward pass reaches through, 1 to kMaxTruncation
// (1: the example's own five steps); a type of its own, so that no other
// number passes for it.
struct Truncation {
  int examples = 1;
};

// The steps record what the backward pass reads; the adjustment runs it.
// The window is a ring of K slots of one example each; the example being
// trained goes into the slot after the newest, in place of the oldest.
class BpttRule {
 public:
  BpttRule(C_RNN& net, double rate, Truncation truncation = Truncation{});
  void Step(C_RNN& net, int t, const KernelBuild& kernels);
  void Adjust(C_RNN& net, const KernelBuild& kernels);
  // The window, from K = 2 on: every slot's inputs, states and weights, the
  // examples it holds and the slot of the next. At K = 1 every example
  // rewrites all of it, and nothing is listed.
  template <class Visit>
  void ForEachState(Visit&& visit) {
    if (examples_ == 1) return;
    visit("window_inputs", inputs_);
    visit("window_states", states_);
    visit("window_weights", weights_);
    visit("window_examples", held_);
    visit("window_next", next_);
  }

 private:
  double rate_;
  int examples_;           // K
  CMatrix inputs_;         // [5 K][I]  row 5 m + t: x_t of the example in slot m
  CMatrix states_;         // [5 K][H]  row 5 m + t: h_t of the example in slot m
  CMatrix weights_;        // [K H][H]  row m H + b: hidden_hidden[b] of the example in slot m
  RuleCount held_;         // the examples in the window, 0 to K
  RuleCount next_;         // the slot of the next example, 0 to K - 1
  CVector<int> chain_;     // [5 K]  the rows of the window's states, newest first
  CVector<double> back_;   // [H]  g_c, the error sent back onto state c
  CVector<double> local_;  // [(5 K - 1) H]  e_c, g_c through the slopes of state c
};
