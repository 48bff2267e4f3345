// The registry's lookups and the building of a chosen rule.
#include "network/learning_rules.h"

const char* learning_rule_name(LearningRule rule) { return learning_rule_info(rule).name; }

bool learning_rule_from_name(const std::string& name, LearningRule* rule) {
  for (const LearningRuleInfo& info : kLearningRules) {
    if (name == info.name) {
      *rule = info.rule;
      return true;
    }
  }
  return false;
}

Sensitivities sensitivities_for(LearningRule rule) { return learning_rule_info(rule).kept; }

// The rule of place `which` in the registry, built by the constructor that
// its class has: with the seed of its draws, with its truncation, or with
// neither.
template <std::size_t I>
void ChosenRule::Build(std::size_t which, C_RNN& net, double rate, const RuleExtras& extras) {
  if constexpr (I < std::variant_size_v<CLearningRuleTypes::Pointers>) {
    using Type = CLearningRuleTypes::Type<I>;
    if (which != I) return Build<I + 1>(which, net, rate, extras);
    if constexpr (std::is_constructible_v<Type, C_RNN&, double, std::uint32_t>) {
      RTRL_CHECK(extras.truncation == 1);
      rule_.emplace<I>(new Type(net, rate, extras.sign_seed));
    } else if constexpr (std::is_constructible_v<Type, C_RNN&, double, Truncation>) {
      rule_.emplace<I>(new Type(net, rate, Truncation{extras.truncation}));
    } else {
      RTRL_CHECK(extras.truncation == 1);
      rule_.emplace<I>(new Type(net, rate));
    }
  }
}

ChosenRule::ChosenRule(LearningRule rule, C_RNN& net, double rate, std::uint32_t sign_seed,
                       int truncation) {
  RTRL_CHECK(static_cast<int>(rule) >= 0 && static_cast<int>(rule) < kLearningRuleCount);
  Build<0>(static_cast<std::size_t>(rule), net, rate, RuleExtras{sign_seed, truncation});
}
