// The learning rules' kernels and the example's sequence against their
// straightforward loops, bit for bit: bptt, snap1 and uoro trained through
// train_example, which skips the hand-overs into copies that already hold
// the parameters, against the rules' plain loops (testing/reference_rules.h)
// in a sequence that copies every hand-over; and the program's rule in
// rings of two to eight copies against the oracle's sequence
// (testing/reference_rnn.h). Every build of the kernels that the binary
// holds and the processor runs, by name; sizes that fill no vector, one
// whole, and some with a remainder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "network/example_sequence.h"
#include "network/kernel_builds.h"
#include "network/learning_rules.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "testing/kernel_build_cases.h"
#include "testing/layer_members.h"
#include "testing/reference_rnn.h"
#include "testing/reference_rules.h"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first difference between the parameters and activations of any copy
// of two networks, or empty.
std::string first_network_difference(C_RNN& a, C_RNN& b) {
  if (a.index != b.index) return "the rings stand at different copies";
  for (int r = 0; r < a.n.size; ++r) {
    for (MemberKind kind : {MemberKind::kParameter, MemberKind::kActivation}) {
      const std::string d = first_difference(*a.n[r], *b.n[r], kind);
      if (!d.empty()) return "copy " + std::to_string(r) + ": " + d;
    }
  }
  return "";
}

// What a rule carries from example to example, as one list of numbers.
struct StateList {
  std::vector<std::string> names;
  std::vector<double> values;
  template <class Member>
  void operator()(const char* name, Member& m) {
    names.push_back(name);
    for_each_element(m, [&](double& x, int, int, int) { values.push_back(x); });
  }
  void operator()(const char* name, RuleCount& count) {
    names.push_back(name);
    values.push_back(count.value);
  }
  void operator()(const char* name, RandomSource& source) {
    names.push_back(name);
    for (std::uint32_t w : source.Saved().words) values.push_back(w);
    values.push_back(source.Saved().position);
  }
};

template <class Rule>
StateList state_of(Rule& rule) {
  StateList list;
  rule.ForEachState(list);
  return list;
}

// Hidden weights from -1 to 1 in the first copy and handed to the others,
// so that the recurrence carries weight over the five steps.
void strong_weights(C_RNN& net, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> weight(-1.0, 1.0);
  C_RNNLayer& first = *net.n[0];
  for (int j = 0; j < first.hidden.size; ++j)
    for (int k = 0; k < first.hidden.size; ++k) first.hidden_hidden[k][j] = weight(rng);
  for (int r = 1; r < net.n.size; ++r) net.n[r]->FillWeights(&first);
}

// truncation: the examples of bptt's window.
struct PlainCase {
  const char* build;
  LearningRule rule;
  int hidden;
  int truncation = 1;
};

void PrintTo(const PlainCase& c, std::ostream* os) {
  *os << c.build << ", " << learning_rule_name(c.rule) << ", " << c.hidden << " hidden units";
  if (c.truncation > 1) *os << ", a window of " << c.truncation << " examples";
}

class RulePasses : public ::testing::TestWithParam<PlainCase> {};

// The rule and its plain loops from the same start over 40 examples of the
// program's stream at rate 0.5; after every example the errors, every
// copy's parameters and activations and, when carried is set, what the rule
// carries are the same (bptt's window of more than one example is laid out
// as the fast rule's alone; the checkpoint's tests read it back).
template <class Fast, class Plain>
void expect_same_training(const KernelBuild& build, int hidden, Fast& fast, Plain& plain, C_RNN& a,
                          C_RNN& b, bool carried = true) {
  RandomSource stream(11);
  CVector<double> input(kInputs), target(kOutputs);
  double first_error = 0.0, last_error = 0.0;
  for (int example = 0; example < 40; ++example) {
    SCOPED_TRACE(::testing::Message() << hidden << " hidden units, example " << example);
    make_example(stream, input, target);
    const double want = plain_train_example(b, plain, input, target);
    const double got = train_example(a, fast, input, target, build);
    ASSERT_TRUE(same_bits(got, want)) << got << " against " << want;
    ASSERT_EQ(first_network_difference(a, b), "");
    if (example == 0) first_error = got;
    last_error = got;
    if (!carried) continue;
    const StateList x = state_of(fast), y = state_of(plain);
    ASSERT_EQ(x.names, y.names);
    ASSERT_EQ(x.values.size(), y.values.size());
    for (size_t e = 0; e < x.values.size(); ++e)
      ASSERT_TRUE(same_bits(x.values[e], y.values[e])) << "state element " << e;
  }
  // The weights moved: the comparison covered a training, not a still net.
  EXPECT_NE(first_error, last_error);
}

TEST_P(RulePasses, SameBitsAsPlainLoops) {
  const PlainCase c = GetParam();
  TAKE_BUILD(build, c.build);
  RandomSource sa(5), sb(5);
  C_RNN a(2, kInputs, c.hidden, kOutputs, sa, Sensitivities::kNone);
  C_RNN b(2, kInputs, c.hidden, kOutputs, sb, Sensitivities::kNone);
  strong_weights(a, 3);
  strong_weights(b, 3);
  const double rate = 0.5;
  switch (c.rule) {
    case LearningRule::kBptt: {
      BpttRule fast(a, rate, Truncation{c.truncation});
      PlainBptt plain(b, rate, c.truncation);
      expect_same_training(*build, c.hidden, fast, plain, a, b, c.truncation == 1);
      break;
    }
    case LearningRule::kSnap1: {
      Snap1Rule fast(a, rate);
      PlainSnap1 plain(b, rate);
      expect_same_training(*build, c.hidden, fast, plain, a, b);
      break;
    }
    default: {
      UoroRule fast(a, rate, uoro_sign_seed(4));
      PlainUoro plain(b, rate, uoro_sign_seed(4));
      expect_same_training(*build, c.hidden, fast, plain, a, b);
      break;
    }
  }
}

std::vector<PlainCase> plain_cases() {
  std::vector<PlainCase> cases;
  for (const char* build : kBuildNames)
    for (LearningRule rule : {LearningRule::kBptt, LearningRule::kSnap1, LearningRule::kUoro})
      for (int hidden : {3, 16, 37}) cases.push_back({build, rule, hidden});
  // A layer wide enough for the forward pass's streamed rows.
  for (const char* build : kBuildNames) cases.push_back({build, LearningRule::kBptt, 130});
  // Windows of bptt that wrap round their slots many times in the 40
  // examples, and one that is never full. A window of n examples sends back
  // through 5 n - 1 transitions, whose increments go in groups of four and
  // then one at a time: the first seven examples of a window of 7 end in
  // none to three single ones.
  for (const char* build : kBuildNames) {
    for (int hidden : {3, 16, 37})
      for (int truncation : {2, 3, 7})
        cases.push_back({build, LearningRule::kBptt, hidden, truncation});
    cases.push_back({build, LearningRule::kBptt, 16, 64});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Each, RulePasses, ::testing::ValuesIn(plain_cases()),
                         [](const ::testing::TestParamInfo<PlainCase>& info) {
                           const PlainCase& c = info.param;
                           // bptt7: bptt through a window of 7 examples.
                           return std::string(c.build) + "_" + learning_rule_name(c.rule) +
                                  (c.truncation > 1 ? std::to_string(c.truncation) : "") + "_h" +
                                  std::to_string(c.hidden);
                         });

// The program's rule in every ring, against the oracle's sequence with every
// hand-over copied: rings of two to five skip some (R - 1 of five copy),
// six and up none.
class RingHandOvers : public ::testing::TestWithParam<const char*> {};

TEST_P(RingHandOvers, SameBitsAsEveryHandOver) {
  TAKE_BUILD(build, GetParam());
  for (int ring = 2; ring <= 8; ++ring) {
    RandomSource sa(9), sb(9), stream(12);
    C_RNN a(ring, kInputs, 5, kOutputs, sa);
    C_RNN b(ring, kInputs, 5, kOutputs, sb);
    strong_weights(a, 6);
    strong_weights(b, 6);
    CVector<double> input(kInputs), target(kOutputs);
    for (int example = 0; example < 30; ++example) {
      SCOPED_TRACE(::testing::Message() << "ring " << ring << ", example " << example);
      make_example(stream, input, target);
      const double want = reference_evaluate(b, input, target);
      const double got = a.Evaluate(input, target, *build);
      ASSERT_TRUE(same_bits(got, want)) << got << " against " << want;
      ASSERT_EQ(first_network_difference(a, b), "");
      for (int r = 0; r < ring; ++r)
        ASSERT_EQ(first_difference(*a.n[r], *b.n[r], MemberKind::kSensitivity), "") << "copy " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Each, RingHandOvers, ::testing::ValuesIn(kBuildNames),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
