// A learning rule chosen by name at run time, for tests that treat every
// rule alike: the network's ChosenRule, training one example with it
// through the example's sequence (network/example_sequence.h).
#pragma once

#include <cstdint>

#include "network/example_sequence.h"
#include "network/kernel_builds.h"
#include "network/learning_rules.h"

struct AnyRule {
  ChosenRule chosen;

  // sign_seed: the seed of uoro's signs; the other rules draw none.
  AnyRule(LearningRule rule, C_RNN& net, double rate, std::uint32_t sign_seed)
      : chosen(rule, net, rate, sign_seed) {}

  // One example with the loaded build of the kernels, or the one given;
  // wrap(rule) gives what the sequence runs, the rule itself by default.
  double Train(C_RNN& net, const CVector<double>& input, const CVector<double>& target) {
    return Train(net, input, target, loaded_kernels());
  }
  double Train(C_RNN& net, const CVector<double>& input, const CVector<double>& target,
               const KernelBuild& kernels) {
    return Train(
        net, input, target, kernels, [](auto& rule) -> auto& { return rule; });
  }
  template <class Wrap>
  double Train(C_RNN& net, const CVector<double>& input, const CVector<double>& target,
               const KernelBuild& kernels, Wrap&& wrap) {
    return chosen.Visit([&](auto& rule) {
      auto&& run = wrap(rule);
      return train_example(net, run, input, target, kernels);
    });
  }
};
