// The learning rules of rtrl-train, each in one row of the registry below:
// four ways to estimate the gradient of the final step's error, each a rule
// of the example's sequence (network/example_sequence.h) in its own file,
// with its formula at the top of its .cpp. Every rule uses the same copies,
// forward pass, hand-over and error, and changes every parameter by one
// descent step at rate eta after each example, with the program's slope
// convention y(1 - y) for the logistic units, so that the rules differ only
// in the gradient they estimate. Pass 1 of every rule is the output layer's
// step of the program's adjustment, from the copy of the fifth step
// (network/output_layer.h).
//
// The hidden-layer parameters, as in network/rnn.h: hidden_bias[i],
// input_hidden[a][i], hidden_hidden[b][i], each leading into hidden unit i,
// with the direct term x = 1, input[a] or hidden[b] of the copy it acts on.
//
// A rule is a class with
//   Rule(C_RNN& net, double rate)  or
//   Rule(C_RNN& net, double rate, std::uint32_t sign_seed)  or
//   Rule(C_RNN& net, double rate, Truncation truncation)
//       built for the network, at the learning rate, with the seed of the
//       rule's own random draws (uoro_sign_seed of the run's seed) if it
//       takes one, or with the examples that its backward pass reaches
//       through (bptt's truncation) if it takes that
//   void Step(C_RNN& net, int t, const KernelBuild& kernels);
//   void Adjust(C_RNN& net, const KernelBuild& kernels);
//       its work in the example's sequence; its kernels run the build given
//   template <class Visit> void ForEachState(Visit&& visit);
//       visit(name, member) for every member that it carries from example
//       to example (a CVector<double>, a CMatrix, a RandomSource or a
//       RuleCount, network/rule_count.h), its state in a checkpoint; what it
//       rewrites within every example is not listed
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "network/bptt.h"
#include "network/rnn.h"
#include "network/rtrl.h"
#include "network/snap1.h"
#include "network/uoro.h"

// The registry: one row per rule,
//   X(enumerator, class, name, kept, hidden, long ring, help)
// name    the rule's name on the command line and in the files
// kept    what the network must keep for it (only rtrl reads the copies'
//         full sensitivities)
// hidden  the most hidden units it takes
// long ring  whether it takes the older copies of a ring above two (at 0.25
//         per step back); the others adjust from the copy of the fifth step
//         alone, and the command line gives them a ring of two
// help    what --help says of it
// The first row is the default. Every row ends in a backslash, before the
// comment that closes the list, so that a new rule is one line.
// clang-format off
#define RTRL_LEARNING_RULES(X)                                                                                            \
  X(kRtrl,  RtrlRule,  "rtrl",  Sensitivities::kFull, 128,  true,  "the exact sensitivities")                            \
  X(kBptt,  BpttRule,  "bptt",  Sensitivities::kNone, 1024, false, "back-propagation through the example's five steps") \
  X(kSnap1, Snap1Rule, "snap1", Sensitivities::kNone, 1024, false, "their diagonal alone")                               \
  X(kUoro,  UoroRule,  "uoro",  Sensitivities::kNone, 1024, false, "a rank-one estimate")                                \
  /* the end of the rows */

// clang-format on

#define RTRL_RULE_ENUMERATOR(id, type, name, kept, hidden, ring, help) id,
enum class LearningRule { RTRL_LEARNING_RULES(RTRL_RULE_ENUMERATOR) };
#undef RTRL_RULE_ENUMERATOR

// What the registry says of one rule.
struct LearningRuleInfo {
  LearningRule rule;
  const char* name;
  Sensitivities kept;
  int max_hidden;
  bool long_ring;
  const char* help;
};

#define RTRL_RULE_INFO(id, type, name, kept, hidden, ring, help) \
  {LearningRule::id, name, kept, hidden, ring, help},
// Every rule, in the order of the registry.
constexpr LearningRuleInfo kLearningRules[] = {RTRL_LEARNING_RULES(RTRL_RULE_INFO)};
#undef RTRL_RULE_INFO
constexpr int kLearningRuleCount = sizeof kLearningRules / sizeof kLearningRules[0];

// The first row: the rule of a run that names none.
constexpr LearningRule kDefaultLearningRule = kLearningRules[0].rule;

// The most hidden units that any rule takes.
constexpr int largest_hidden_of_any_rule() {
  int most = 0;
  for (const LearningRuleInfo& info : kLearningRules)
    if (info.max_hidden > most) most = info.max_hidden;
  return most;
}

// The registry's row of the rule.
constexpr const LearningRuleInfo& learning_rule_info(LearningRule rule) {
  return kLearningRules[static_cast<int>(rule)];
}
// Its name, "rtrl", "bptt", ...
const char* learning_rule_name(LearningRule rule);
// The rule of that name; false (and *rule untouched) for any other text.
bool learning_rule_from_name(const std::string& name, LearningRule* rule);
// What a network must keep for the rule.
Sensitivities sensitivities_for(LearningRule rule);

// The rules' classes, in the order of the registry: Type<1> is BpttRule.
#define RTRL_RULE_TYPE(id, type, name, kept, hidden, ring, help) , type
template <class First, class... Rules>
struct CRuleTypes {
  using Pointers = std::variant<std::unique_ptr<Rules>...>;
  template <std::size_t I>
  using Type = std::variant_alternative_t<I, std::variant<Rules...>>;
};
using CLearningRuleTypes = CRuleTypes<void RTRL_LEARNING_RULES(RTRL_RULE_TYPE)>;
#undef RTRL_RULE_TYPE

// One rule chosen at run time (rtrl-train's --method): exactly one of the
// registry's rules is built, for the given network, and Visit(f) calls f
// with it, so that f is built for each rule with its calls folded in. A
// visit is std::visit over every rule of the registry: an f that does not
// take one of them fails to compile.
class ChosenRule {
 public:
  // sign_seed: the seed of a rule's own random draws (uoro's signs); the
  // other rules draw none. truncation: the examples that bptt's backward
  // pass reaches through, 1 to kMaxTruncation; 1 for every other rule.
  ChosenRule(LearningRule rule, C_RNN& net, double rate, std::uint32_t sign_seed,
             int truncation = 1);
  ChosenRule(const ChosenRule&) = delete;
  ChosenRule& operator=(const ChosenRule&) = delete;

  LearningRule which() const { return static_cast<LearningRule>(rule_.index()); }
  template <class F>
  decltype(auto) Visit(F&& f) const {
    return std::visit([&](const auto& rule) -> decltype(auto) { return f(*rule); }, rule_);
  }

 private:
  struct RuleExtras {
    std::uint32_t sign_seed;
    int truncation;
  };
  template <std::size_t I>
  void Build(std::size_t which, C_RNN& net, double rate, const RuleExtras& extras);

  CLearningRuleTypes::Pointers rule_;
};
