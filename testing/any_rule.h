// A learning rule chosen by name at run time, for tests that treat every
// rule alike: it builds the rule for a network and trains one example with
// it through the example's sequence (network/example_sequence.h).
#pragma once

#include <cstdint>
#include <memory>

#include "network/example_sequence.h"
#include "network/learning_rules.h"

struct AnyRule {
  LearningRule which;
  std::unique_ptr<RtrlRule> rtrl;
  std::unique_ptr<BpttRule> bptt;
  std::unique_ptr<Snap1Rule> snap1;
  std::unique_ptr<UoroRule> uoro;

  // sign_seed: the seed of uoro's signs; the other rules draw none.
  AnyRule(LearningRule rule, C_RNN& net, double rate, std::uint32_t sign_seed) : which(rule) {
    switch (rule) {
      case LearningRule::kRtrl: rtrl.reset(new RtrlRule(net, rate)); break;
      case LearningRule::kBptt: bptt.reset(new BpttRule(net, rate)); break;
      case LearningRule::kSnap1: snap1.reset(new Snap1Rule(net, rate)); break;
      case LearningRule::kUoro: uoro.reset(new UoroRule(net, rate, sign_seed)); break;
    }
  }

  // One example; wrap(rule) gives what the sequence runs, the rule itself
  // by default.
  double Train(C_RNN& net, const CVector<double>& input, const CVector<double>& target) {
    return Train(
        net, input, target, [](auto& rule) -> auto& { return rule; });
  }
  template <class Wrap>
  double Train(C_RNN& net, const CVector<double>& input, const CVector<double>& target,
               Wrap&& wrap) {
    switch (which) {
      case LearningRule::kRtrl: return Run(net, wrap(*rtrl), input, target);
      case LearningRule::kBptt: return Run(net, wrap(*bptt), input, target);
      case LearningRule::kSnap1: return Run(net, wrap(*snap1), input, target);
      case LearningRule::kUoro: return Run(net, wrap(*uoro), input, target);
    }
    return 0.0;
  }

 private:
  template <class Rule>
  static double Run(C_RNN& net, Rule&& rule, const CVector<double>& input,
                    const CVector<double>& target) {
    return train_example(net, rule, input, target);
  }
};
