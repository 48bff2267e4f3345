// The rtrl learning rule, the program's own: the full sensitivities of every
// hidden unit to every hidden-layer parameter, carried in each copy; its
// formula is at the top of network/rtrl.cpp. Cost H^4 a step.
#pragma once

#include <memory>

#include "network/kernel_builds.h"
#include "network/rnn.h"

// The program's rule at any rate. At rate 1 it is the program's training
// step to the bit; C_RNN::Evaluate runs it so, built with no arguments.
class RtrlRule {
 public:
  // At rate 1, as the program runs it: no receiving copy, and no kernel but
  // those of the program's step.
  RtrlRule() = default;
  RtrlRule(C_RNN& net, double rate);
  void Step(C_RNN& net, int, const KernelBuild& kernels) { net.ComputeHistoryTensor(kernels); }
  void Adjust(C_RNN& net, const KernelBuild& kernels) {
    if (scaled_adjust_ == nullptr)
      net.AdjustWeights(kernels);
    else
      scaled_adjust_(*this, net, kernels);
  }
  // The sensitivities live in the network's copies: nothing to list here.
  template <class Visit>
  void ForEachState(Visit&&) {}

 private:
  // The step at a rate other than 1 (network/rtrl.cpp), reached through a
  // pointer that only the constructor with a rate sets, so that a program
  // that builds the rule at rate 1 alone links none of it.
  static void AdjustScaled(RtrlRule& rule, C_RNN& net, const KernelBuild& kernels);

  double rate_ = 1.0;
  std::unique_ptr<C_RNNLayer> receiver_;  // parameters only; none at rate 1
  void (*scaled_adjust_)(RtrlRule&, C_RNN&, const KernelBuild&) = nullptr;
};
