// The learning rules, each against an independent result: the oracle's own
// copy of the example's sequence (testing/reference_rnn.h) with what the
// rule leaves out forced away, or the exact recursion that an estimate
// must average to. Steps are compared by adjusting into a receiving copy
// whose parameters are zero, which then holds the step itself. Every test
// of a rule's kernels runs each build of the kernels that the binary holds
// and the processor runs, by name, and a last suite checks the wide builds
// against the baseline to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "arrays/allocation.h"
#include "network/example_sequence.h"
#include "network/kernel_builds.h"
#include "network/learning_rules.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "testing/any_rule.h"
#include "testing/kernel_build_cases.h"
#include "testing/layer_members.h"
#include "testing/reference_rnn.h"

namespace {

void zero_parameters(C_RNNLayer& c) {
  for_each_member(
      [](const char*, MemberKind kind, auto& m) {
        if (kind != MemberKind::kParameter) return;
        for_each_element(m, [](double& x, int, int, int) { x = 0.0; });
      },
      c);
}

// The copy after the current one: the one an adjustment writes into.
C_RNNLayer& receiver(C_RNN& net) { return *net.n[(net.index + 1) % net.n.size]; }

// A rule whose step goes into zeros: the receiving copy's parameters are
// cleared just before the rule adjusts them.
template <class Rule>
struct IntoZeros {
  Rule& rule;
  void Step(C_RNN& net, int t, const KernelBuild& kernels) { rule.Step(net, t, kernels); }
  void Adjust(C_RNN& net, const KernelBuild& kernels) {
    zero_parameters(receiver(net));
    rule.Adjust(net, kernels);
  }
};

template <class Rule>
double train_into_zeros(C_RNN& net, Rule& rule, const CVector<double>& in,
                        const CVector<double>& target, const KernelBuild& kernels) {
  IntoZeros<Rule> wrapped{rule};
  return train_example(net, wrapped, in, target, kernels);
}

// Every member of every copy of from into to, the sensitivities too when
// to keeps them (a network built without them has none to take).
void copy_state(C_RNN& to, C_RNN& from) {
  RTRL_CHECK(to.n.size == from.n.size);
  to.index = from.index;
  for (int r = 0; r < to.n.size; ++r) {
    for_each_member(
        [](const char*, MemberKind, auto& t, auto& f) {
          if (extents_of(t) != extents_of(f)) return;
          for_each_element(t, [&](double& x, int i, int j, int k) { x = element_at(f, i, j, k); });
        },
        *to.n[r], *from.n[r]);
  }
}

// Hidden-layer weights from -1 to 1 in every copy, so that the recurrence
// carries weight over the five steps.
void strong_weights(C_RNN& net, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> weight(-1.0, 1.0);
  C_RNNLayer& first = *net.n[0];
  for (int j = 0; j < first.hidden.size; ++j) {
    first.hidden_bias[j] = weight(rng);
    for (int k = 0; k < first.hidden.size; ++k) first.hidden_hidden[k][j] = weight(rng);
    for (int a = 0; a < first.input.size; ++a) first.input_hidden[a][j] = weight(rng);
  }
  for (int r = 1; r < net.n.size; ++r) net.n[r]->FillWeights(&first);
}

// An example of the program's stream.
struct Stream {
  RandomSource source;
  CVector<double> input{kInputs}, target{kOutputs};
  explicit Stream(unsigned seed) : source(seed) {}
  void Next() { make_example(source, input, target); }
};

// ---- rtrl at any rate -------------------------------------------------

struct RingCase {
  const char* build;
  int ring;
  int hidden;
};

void PrintTo(const RingCase& c, std::ostream* os) {
  *os << c.build << ", ring " << c.ring << ", " << c.hidden << " hidden units";
}

std::vector<RingCase> ring_cases() {
  std::vector<RingCase> cases;
  for (const char* build : kBuildNames)
    for (RingCase c : {RingCase{build, 2, 16}, RingCase{build, 3, 16}, RingCase{build, 3, 6}})
      cases.push_back(c);
  return cases;
}

class RtrlRate : public ::testing::TestWithParam<RingCase> {};

// At rate 1 the rule is the program's step: every member of every copy
// equals the oracle's after each example. At rate 0.5 the step is half the
// oracle's, the older copies of a longer ring still at their quarter.
TEST_P(RtrlRate, ProgramsStepTimesRate) {
  const RingCase c = GetParam();
  TAKE_BUILD(build, c.build);
  RandomSource a(11), b(11), d(11);
  C_RNN net(c.ring, kInputs, c.hidden, kOutputs, a);
  C_RNN oracle(c.ring, kInputs, c.hidden, kOutputs, b);
  C_RNN halved(c.ring, kInputs, c.hidden, kOutputs, d);
  RtrlRule one(net, 1.0), half(halved, 0.5);
  ReferenceHooks into_zeros;
  into_zeros.before_adjustment = [](C_RNN& n) { zero_parameters(receiver(n)); };
  Stream stream(5);
  for (int e = 0; e < 12; ++e) {
    SCOPED_TRACE(::testing::Message() << "example " << e);
    stream.Next();
    // After an example the ring stands at the copy that took the step.
    copy_state(halved, net);
    copy_state(oracle, net);
    reference_evaluate(oracle, stream.input, stream.target, into_zeros);
    train_into_zeros(halved, half, stream.input, stream.target, *build);
    ASSERT_EQ(halved.index, oracle.index);
    for_each_member(
        [](const char* name, MemberKind kind, auto& h, auto& o) {
          if (kind != MemberKind::kParameter) return;
          for_each_element(h, [&](double& x, int i, int j, int k) {
            ASSERT_EQ(x, 0.5 * element_at(o, i, j, k))
                << name << "[" << i << "][" << j << "][" << k << "]";
          });
        },
        *halved.n[halved.index], *oracle.n[oracle.index]);

    copy_state(oracle, net);
    const double want = reference_evaluate(oracle, stream.input, stream.target);
    ASSERT_EQ(train_example(net, one, stream.input, stream.target, *build), want);
    for (int r = 0; r < c.ring; ++r)
      for (MemberKind kind :
           {MemberKind::kActivation, MemberKind::kParameter, MemberKind::kSensitivity})
        ASSERT_EQ(first_difference(*net.n[r], *oracle.n[r], kind), "") << "copy " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Rings, RtrlRate, ::testing::ValuesIn(ring_cases()),
                         [](const ::testing::TestParamInfo<RingCase>& info) {
                           return std::string(info.param.build) + "_ring" +
                                  std::to_string(info.param.ring) + "_h" +
                                  std::to_string(info.param.hidden);
                         });

// ---- bptt --------------------------------------------------------------

// Within 1e-12 of the expected value, relative to the element or, for an
// element that cancels to nearly nothing, to the largest of its member.
void expect_steps_close(C_RNNLayer& actual, C_RNNLayer& expected) {
  for_each_member(
      [](const char* name, MemberKind kind, auto& x, auto& y) {
        if (kind != MemberKind::kParameter) return;
        double scale = 0.0;
        for_each_element(y,
                         [&](double& w, int, int, int) { scale = std::fmax(scale, std::fabs(w)); });
        ASSERT_GT(scale, 0.0) << name << ": no step to compare";
        for_each_element(x, [&](double& v, int i, int j, int k) {
          const double w = element_at(y, i, j, k);
          EXPECT_NEAR(v, w, 1e-12 * std::fabs(w) + 1e-14 * scale)
              << name << "[" << i << "][" << j << "][" << k << "]";
        });
      },
      actual, expected);
}

// A build of the kernels and a number of hidden units.
struct SizeCase {
  const char* build;
  int hidden;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.build << ", " << c.hidden << " hidden units";
}

std::vector<SizeCase> size_cases(std::initializer_list<int> hiddens) {
  std::vector<SizeCase> cases;
  for (const char* build : kBuildNames)
    for (int hidden : hiddens) cases.push_back({build, hidden});
  return cases;
}

std::string size_case_name(const ::testing::TestParamInfo<SizeCase>& info) {
  return std::string(info.param.build) + "_h" + std::to_string(info.param.hidden);
}

class Bptt : public ::testing::TestWithParam<SizeCase> {};

// The step of bptt is the program's gradient of the same state when the
// sensitivities of the hidden state entering the example are zero: the
// oracle's step with the current copy's sensitivities cleared after the
// first step's recursion, so that only the direct terms of the example's
// own steps remain. From states after 1, 4 and 30 examples of the program's
// rule, with hidden weights strong enough to carry the recurrence.
TEST_P(Bptt, ProgramsStepTruncated) {
  TAKE_BUILD(build, GetParam().build);
  const int hidden = GetParam().hidden;
  RandomSource a(21), b(21);
  C_RNN full(2, kInputs, hidden, kOutputs, a);
  C_RNN bare(2, kInputs, hidden, kOutputs, b, Sensitivities::kNone);
  strong_weights(full, 3);
  BpttRule rule(bare, 1.0);
  ReferenceHooks truncated;
  truncated.after_recursion = [](C_RNN& n, int t) {
    if (t != 0) return;
    for_each_member(
        [](const char*, MemberKind kind, auto& m) {
          if (kind != MemberKind::kSensitivity) return;
          for_each_element(m, [](double& x, int, int, int) { x = 0.0; });
        },
        *n.n[n.index]);
  };
  truncated.before_adjustment = [](C_RNN& n) { zero_parameters(receiver(n)); };
  C_RNN oracle(2, kInputs, hidden, kOutputs, a);
  Stream stream(8);
  int trained = 0;
  for (int before : {1, 4, 30}) {
    SCOPED_TRACE(::testing::Message()
                 << hidden << " hidden units, after " << before << " examples");
    for (; trained < before; ++trained) {
      stream.Next();
      full.Evaluate(stream.input, stream.target);
    }
    stream.Next();
    copy_state(oracle, full);
    copy_state(bare, full);
    const double want = reference_evaluate(oracle, stream.input, stream.target, truncated);
    ASSERT_EQ(train_into_zeros(bare, rule, stream.input, stream.target, *build), want);
    expect_steps_close(*bare.n[bare.index], *oracle.n[oracle.index]);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Bptt, ::testing::ValuesIn(size_cases({16, 5})), size_case_name);

// ---- bptt through more than one example --------------------------------

// The largest difference between the parameters of two copies, relative to
// the largest parameter of expected's member (each member on its own scale).
double largest_parameter_difference(C_RNNLayer& actual, C_RNNLayer& expected) {
  double worst = 0.0;
  for_each_member(
      [&](const char*, MemberKind kind, auto& x, auto& y) {
        if (kind != MemberKind::kParameter) return;
        double scale = 0.0;
        for_each_element(y,
                         [&](double& w, int, int, int) { scale = std::fmax(scale, std::fabs(w)); });
        for_each_element(x, [&](double& v, int i, int j, int k) {
          worst = std::fmax(worst, std::fabs(v - element_at(y, i, j, k)) / scale);
        });
      },
      actual, expected);
  return worst;
}

// The largest difference that a window may leave against rtrl, relative to
// the largest parameter of each member (see below).
constexpr double kWindowTolerance = 5e-14;

// The largest difference from rtrl, over every example of a run of
// `examples` at rate 0.5 from the same start, of bptt through a window of
// `truncation` examples: of every parameter of the copy that took the step,
// relative to its member's largest, and of the error, relative to rtrl's.
// The network's own random weights (no stronger ones): at this rate and
// these weights the training is not chaotic, and a difference of rounding
// stays one of rounding.
double largest_difference_from_rtrl(const KernelBuild& build, int hidden, int examples,
                                    int truncation) {
  RandomSource a(31), b(31);
  C_RNN exact(2, kInputs, hidden, kOutputs, a);
  C_RNN windowed(2, kInputs, hidden, kOutputs, b, Sensitivities::kNone);
  RtrlRule rtrl(exact, 0.5);
  BpttRule bptt(windowed, 0.5, Truncation{truncation});
  Stream stream(9);
  double worst = 0.0;
  for (int e = 0; e < examples; ++e) {
    stream.Next();
    const double want = train_example(exact, rtrl, stream.input, stream.target, build);
    const double got = train_example(windowed, bptt, stream.input, stream.target, build);
    worst = std::fmax(worst, std::fabs(got - want) / want);
    worst = std::fmax(
        worst, largest_parameter_difference(*windowed.n[windowed.index], *exact.n[exact.index]));
  }
  return worst;
}

class BpttWindow : public ::testing::TestWithParam<SizeCase> {};

// A window that reaches back to the run's first example is rtrl's step at
// the same rate, in the ring of two, to rounding: over 300 examples at rate
// 0.5, after every one, every parameter of the copy that took the step and
// the error are within 5e-14 of rtrl's (relative, as above). The two rules
// take their sums in different orders (rtrl's step is delta times a sum
// over the sensitivities, bptt's sends the rated delta back first), which
// moves each step by a few units in the last place, and the training
// carries these on: measured, the largest difference over the run is
// 6.7e-15 at 16 hidden units and 4.4e-15 at 5, so the bound leaves a factor
// of 7. A window that stops short of the older examples is farther away:
// a window of two examples ends 1.3e-12 from rtrl at 16 units and 1.4e-13
// at 5, one (the example's own steps) 4e-6 and more, so the bound tells a
// window that covers the run from one that does not.
TEST_P(BpttWindow, CoveringTheRunIsRtrl) {
  TAKE_BUILD(build, GetParam().build);
  const int hidden = GetParam().hidden;
  constexpr int kExamples = 300;
  EXPECT_LE(largest_difference_from_rtrl(*build, hidden, kExamples, kExamples), kWindowTolerance);
  EXPECT_GT(largest_difference_from_rtrl(*build, hidden, kExamples, 2), 2 * kWindowTolerance);
  EXPECT_GT(largest_difference_from_rtrl(*build, hidden, kExamples, 1), 1e4 * kWindowTolerance);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BpttWindow, ::testing::ValuesIn(size_cases({16, 5})),
                         size_case_name);

// ---- snap1 -------------------------------------------------------------

class Snap1 : public ::testing::TestWithParam<SizeCase> {};

// snap1 trains as the program's rule would if every sensitivity of a unit
// to a parameter leading into another unit were forced to zero after each
// step: the oracle's loops with the off-diagonal cleared, bit for bit, over
// 40 examples, every parameter and activation of every copy, and the
// oracle's diagonal is the rule's.
TEST_P(Snap1, ProgramsRuleOffDiagonalZeroed) {
  TAKE_BUILD(build, GetParam().build);
  const int hidden = GetParam().hidden;
  RandomSource a(31), b(31);
  C_RNN oracle(2, kInputs, hidden, kOutputs, a);
  C_RNN bare(2, kInputs, hidden, kOutputs, b, Sensitivities::kNone);
  strong_weights(oracle, 4);
  strong_weights(bare, 4);
  Snap1Rule rule(bare, 1.0);
  ReferenceHooks diagonal;
  diagonal.after_recursion = [](C_RNN& n, int) {
    C_RNNLayer& c = *n.n[n.index];
    const int H = c.hidden.size;
    for (int i = 0; i < H; ++i)
      for (int j = 0; j < H; ++j) {
        if (i == j) continue;
        c.bias_history[i][j] = 0.0;
        for (int x = 0; x < c.input.size; ++x) c.input_history[x][i][j] = 0.0;
        for (int x = 0; x < H; ++x) c.hidden_history[x][i][j] = 0.0;
      }
  };
  Stream stream(9);
  for (int e = 0; e < 40; ++e) {
    SCOPED_TRACE(::testing::Message() << hidden << " hidden units, example " << e);
    stream.Next();
    const double want = reference_evaluate(oracle, stream.input, stream.target, diagonal);
    ASSERT_EQ(train_example(bare, rule, stream.input, stream.target, *build), want);
    for (int r = 0; r < 2; ++r) {
      ASSERT_EQ(first_difference(*bare.n[r], *oracle.n[r], MemberKind::kParameter), "");
      ASSERT_EQ(first_difference(*bare.n[r], *oracle.n[r], MemberKind::kActivation), "");
    }
    C_RNNLayer& fifth = *oracle.n[(oracle.index + 1) % 2];
    for (int i = 0; i < hidden; ++i) {
      ASSERT_EQ(rule.bias_diagonal[i], fifth.bias_history[i][i]) << i;
      for (int x = 0; x < fifth.input.size; ++x)
        ASSERT_EQ(rule.input_diagonal[x][i], fifth.input_history[x][i][i]) << x << "," << i;
      for (int x = 0; x < hidden; ++x)
        ASSERT_EQ(rule.hidden_diagonal[x][i], fifth.hidden_history[x][i][i]) << x << "," << i;
    }
  }
  EXPECT_NE(rule.hidden_diagonal[1][2], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Snap1, ::testing::ValuesIn(size_cases({16, 7})), size_case_name);

// ---- uoro --------------------------------------------------------------

// Each test takes the name of a build of the kernels.
class Uoro : public ::testing::TestWithParam<const char*> {};

// From a state whose exact sensitivities are the estimate's own outer
// product h~ t~, one step of uoro, averaged over many draws of the signs,
// approaches the exact recursion's step (the oracle's loops from the same
// sensitivities): every element within five standard errors of the draws'
// own spread.
TEST_P(Uoro, MeanOverTheSignsIsTheExactStep) {
  TAKE_BUILD(build, GetParam());
  const int I = 4, H = 5;  // three inputs and the start flag
  seed_random(2);
  C_RNN net(2, I - 1, H, 2);
  strong_weights(net, 6);
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> unit(0.05, 0.95), spread(-1.0, 1.0);
  C_RNNLayer& C = *net.n[0];
  C_RNNLayer& P = *net.n[1];
  for (int x = 0; x < I; ++x) P.input[x] = unit(rng);
  for (int k = 0; k < H; ++k) P.hidden[k] = unit(rng);
  P.Evaluate(C.hidden);
  net.index = 0;

  UoroRule rule(net, 1.0, 77);
  std::vector<double> h0(H), bias0(H), input0(I * H), recurrent0(H * H);
  for (double& v : h0) v = spread(rng);
  for (double& v : bias0) v = spread(rng);
  for (double& v : input0) v = spread(rng);
  for (double& v : recurrent0) v = spread(rng);
  for (int i = 0; i < H; ++i)
    for (int k = 0; k < H; ++k) {
      P.bias_history[i][k] = h0[k] * bias0[i];
      for (int x = 0; x < I; ++x) P.input_history[x][i][k] = h0[k] * input0[x * H + i];
      for (int x = 0; x < H; ++x) P.hidden_history[x][i][k] = h0[k] * recurrent0[x * H + i];
    }
  reference_compute_history(net);

  // Every element d hidden[j] / d theta as one list: theta by theta
  // (biases, input weights, hidden weights), j innermost.
  auto exact = [&](int theta, int j) {
    if (theta < H) return C.bias_history[theta][j];
    theta -= H;
    if (theta < I * H) return C.input_history[theta / H][theta % H][j];
    theta -= I * H;
    return C.hidden_history[theta / H][theta % H][j];
  };
  auto factor = [&](int theta) {
    if (theta < H) return rule.bias_factor[theta];
    theta -= H;
    if (theta < I * H) return rule.input_factor[theta / H][theta % H];
    theta -= I * H;
    return rule.recurrent_factor[theta / H][theta % H];
  };
  const int thetas = H + I * H + H * H;
  std::vector<double> sum(thetas * H, 0.0), squares(thetas * H, 0.0);
  const int draws = 20000;
  for (int d = 0; d < draws; ++d) {
    for (int k = 0; k < H; ++k) rule.hidden_factor[k] = h0[k];
    for (int i = 0; i < H; ++i) {
      rule.bias_factor[i] = bias0[i];
      for (int x = 0; x < I; ++x) rule.input_factor[x][i] = input0[x * H + i];
      for (int x = 0; x < H; ++x) rule.recurrent_factor[x][i] = recurrent0[x * H + i];
    }
    rule.Step(net, 1, *build);
    for (int theta = 0; theta < thetas; ++theta)
      for (int j = 0; j < H; ++j) {
        const double v = rule.hidden_factor[j] * factor(theta);
        sum[theta * H + j] += v;
        squares[theta * H + j] += v * v;
      }
  }
  double largest = 0.0;
  for (int theta = 0; theta < thetas; ++theta)
    for (int j = 0; j < H; ++j) largest = std::fmax(largest, std::fabs(exact(theta, j)));
  ASSERT_GT(largest, 0.0);
  int spread_out = 0;
  for (int theta = 0; theta < thetas; ++theta)
    for (int j = 0; j < H; ++j) {
      const double mean = sum[theta * H + j] / draws;
      const double variance = std::fmax(0.0, squares[theta * H + j] / draws - mean * mean);
      const double standard_error = std::sqrt(variance / draws);
      if (standard_error > 1e-6 * largest) ++spread_out;
      EXPECT_NEAR(mean, exact(theta, j), 5.0 * standard_error + 1e-12 * largest)
          << "parameter " << theta << ", unit " << j;
    }
  EXPECT_GT(spread_out, thetas * H / 2) << "the draws must differ for the bound to mean anything";
}

// One step written out on plain arrays, the signs drawn again from a source
// seeded alike: the norms, r0 and r1 and both factors as the rule's
// formula gives them, from a state of random factors.
TEST_P(Uoro, OneStepIsTheFormulaWrittenOut) {
  TAKE_BUILD(build, GetParam());
  const int I = 3, H = 4;
  seed_random(4);
  C_RNN net(2, I - 1, H, 2, program_random_source(), Sensitivities::kNone);
  strong_weights(net, 8);
  C_RNNLayer& C = *net.n[1];
  C_RNNLayer& P = *net.n[0];
  net.index = 1;
  std::mt19937 rng(14);
  std::uniform_real_distribution<double> unit(0.05, 0.95), spread(-1.0, 1.0);
  for (int x = 0; x < I; ++x) P.input[x] = unit(rng);
  for (int k = 0; k < H; ++k) P.hidden[k] = unit(rng);
  for (int k = 0; k < H; ++k) C.hidden[k] = unit(rng);
  UoroRule rule(net, 1.0, 99);
  // The factors as one list: biases, input weights, hidden weights; and
  // the direct term and unit of each.
  std::vector<double> h(H), t, direct;
  std::vector<int> unit_of;
  for (double& v : h) v = spread(rng);
  for (int i = 0; i < H; ++i) rule.hidden_factor[i] = h[i];
  for (int i = 0; i < H; ++i) {
    t.push_back(rule.bias_factor[i] = spread(rng));
    direct.push_back(1.0);
    unit_of.push_back(i);
  }
  for (int x = 0; x < I; ++x)
    for (int i = 0; i < H; ++i) {
      t.push_back(rule.input_factor[x][i] = spread(rng));
      direct.push_back(P.input[x]);
      unit_of.push_back(i);
    }
  for (int b = 0; b < H; ++b)
    for (int i = 0; i < H; ++i) {
      t.push_back(rule.recurrent_factor[b][i] = spread(rng));
      direct.push_back(P.hidden[b]);
      unit_of.push_back(i);
    }
  RandomSource signs(99);
  std::vector<double> v(H), f(H), pushed(H, 0.0);
  for (int j = 0; j < H; ++j) v[j] = signs.Next() >= (1 << 30) ? 1.0 : -1.0;
  for (int j = 0; j < H; ++j) {
    f[j] = (1.0 - C.hidden[j]) * C.hidden[j];
    for (int k = 0; k < H; ++k) pushed[j] += P.hidden_hidden[k][j] * h[k];
    pushed[j] *= f[j];
  }
  auto norm = [](const std::vector<double>& z) {
    double s = 0.0;
    for (double x : z) s += x * x;
    return std::sqrt(s);
  };
  std::vector<double> vft(t.size());
  for (size_t p = 0; p < t.size(); ++p) vft[p] = v[unit_of[p]] * f[unit_of[p]] * direct[p];
  const double e = 1e-7;
  const double r0 = std::sqrt((norm(t) + e) / (norm(pushed) + e));
  const double r1 = std::sqrt((norm(vft) + e) / (norm(v) + e));
  rule.Step(net, 2, *build);
  for (int j = 0; j < H; ++j)
    EXPECT_NEAR(rule.hidden_factor[j], r0 * pushed[j] + r1 * v[j], 1e-14) << j;
  size_t p = 0;
  for (int i = 0; i < H; ++i, ++p)
    EXPECT_NEAR(rule.bias_factor[i], t[p] / r0 + vft[p] / r1, 1e-14) << i;
  for (int x = 0; x < I; ++x)
    for (int i = 0; i < H; ++i, ++p)
      EXPECT_NEAR(rule.input_factor[x][i], t[p] / r0 + vft[p] / r1, 1e-14) << x << "," << i;
  for (int b = 0; b < H; ++b)
    for (int i = 0; i < H; ++i, ++p)
      EXPECT_NEAR(rule.recurrent_factor[b][i], t[p] / r0 + vft[p] / r1, 1e-14) << b << "," << i;
  EXPECT_NE(r0, 1.0);
}

// The adjustment is the program's adjustment of a network whose
// sensitivities are the outer product h~ t~: the oracle's loops, into zeros.
TEST_P(Uoro, StepIsTheOuterProductsStep) {
  TAKE_BUILD(build, GetParam());
  const int H = 7;
  RandomSource a(71), b(71);
  C_RNN full(2, kInputs, H, kOutputs, a);
  C_RNN bare(2, kInputs, H, kOutputs, b, Sensitivities::kNone);
  strong_weights(full, 9);
  Stream stream(10);
  for (int e = 0; e < 3; ++e) {
    stream.Next();
    full.Evaluate(stream.input, stream.target);
  }
  copy_state(bare, full);
  UoroRule rule(bare, 1.0, 3);
  for (int e = 0; e < 3; ++e) {
    stream.Next();
    train_example(bare, rule, stream.input, stream.target, *build);
  }
  // Back to the copy of the last fifth step, with its targets and outputs.
  copy_state(full, bare);
  full.index = bare.index = (bare.index + 1) % 2;
  C_RNNLayer& S = *full.n[full.index];
  const int I = S.input.size;
  for (int i = 0; i < H; ++i)
    for (int k = 0; k < H; ++k) {
      const double hk = rule.hidden_factor[k];
      S.bias_history[i][k] = hk * rule.bias_factor[i];
      for (int x = 0; x < I; ++x) S.input_history[x][i][k] = hk * rule.input_factor[x][i];
      for (int x = 0; x < H; ++x) S.hidden_history[x][i][k] = hk * rule.recurrent_factor[x][i];
    }
  zero_parameters(receiver(full));
  reference_adjust_weights(full);
  zero_parameters(receiver(bare));
  rule.Adjust(bare, *build);
  expect_steps_close(receiver(bare), receiver(full));
}

// From zero factors the first step's estimate holds the direct terms alone:
// on the diagonal (j = i) v_i^2 = 1 leaves the exact sensitivity
// ((1 - y_i) y_i) x, whatever the signs.
TEST_P(Uoro, FirstStepIsExactOnTheDiagonal) {
  TAKE_BUILD(build, GetParam());
  const int I = 4, H = 6;
  seed_random(3);
  C_RNN net(2, I - 1, H, 2, program_random_source(), Sensitivities::kNone);
  C_RNNLayer& C = *net.n[0];
  C_RNNLayer& P = *net.n[1];
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  for (int x = 0; x < I; ++x) P.input[x] = unit(rng);
  for (int k = 0; k < H; ++k) P.hidden[k] = unit(rng);
  for (int k = 0; k < H; ++k) C.hidden[k] = unit(rng);
  UoroRule rule(net, 1.0, 5);
  rule.Step(net, 0, *build);
  for (int i = 0; i < H; ++i) {
    const double f = (1.0 - C.hidden[i]) * C.hidden[i];
    const double h = rule.hidden_factor[i];
    EXPECT_NEAR(h * rule.bias_factor[i], f, 1e-15) << i;
    for (int x = 0; x < I; ++x) EXPECT_NEAR(h * rule.input_factor[x][i], f * P.input[x], 1e-15);
    for (int b = 0; b < H; ++b)
      EXPECT_NEAR(h * rule.recurrent_factor[b][i], f * P.hidden[b], 1e-15);
  }
}

INSTANTIATE_TEST_SUITE_P(Each, Uoro, ::testing::ValuesIn(kBuildNames),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// ---- every rule --------------------------------------------------------

// One example of the stream with any rule and build, into zeros or not.
double train_any(AnyRule& rule, C_RNN& net, Stream& s, const KernelBuild& kernels,
                 bool into_zeros) {
  if (!into_zeros) return rule.Train(net, s.input, s.target, kernels);
  return rule.Train(net, s.input, s.target, kernels,
                    [](auto& r) { return IntoZeros<std::decay_t<decltype(r)>>{r}; });
}

struct RuleCase {
  LearningRule rule;
  const char* build;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << learning_rule_name(c.rule) << ", " << c.build;
}

// Every rule of the registry with every build.
std::vector<RuleCase> rule_cases() {
  std::vector<RuleCase> cases;
  for (const LearningRuleInfo& info : kLearningRules)
    for (const char* build : kBuildNames) cases.push_back({info.rule, build});
  return cases;
}

// The rules of the registry that keep no full sensitivities.
std::vector<LearningRule> bare_rules() {
  std::vector<LearningRule> rules;
  for (const LearningRuleInfo& info : kLearningRules)
    if (info.kept == Sensitivities::kNone) rules.push_back(info.rule);
  return rules;
}

class EveryRule : public ::testing::TestWithParam<RuleCase> {};

// At rate 0.25 the step is a quarter of the step at rate 1, bit for bit
// (a power of two scales every product exactly), from the same states over
// ten examples; the states stay the same, whatever the rate.
TEST_P(EveryRule, RateScalesTheStep) {
  const LearningRule r = GetParam().rule;
  TAKE_BUILD(build, GetParam().build);
  RandomSource a(41), b(41);
  C_RNN one(2, kInputs, 9, kOutputs, a, sensitivities_for(r));
  C_RNN quarter(2, kInputs, 9, kOutputs, b, sensitivities_for(r));
  AnyRule at_one(r, one, 1.0, uoro_sign_seed(41)), at_quarter(r, quarter, 0.25, uoro_sign_seed(41));
  Stream s1(6), s2(6);
  for (int e = 0; e < 10; ++e) {
    SCOPED_TRACE(::testing::Message() << learning_rule_name(r) << ", example " << e);
    s1.Next();
    s2.Next();
    copy_state(quarter, one);
    ASSERT_EQ(train_any(at_quarter, quarter, s2, *build, true),
              train_any(at_one, one, s1, *build, true));
    C_RNNLayer& d1 = *one.n[one.index];
    C_RNNLayer& d4 = *quarter.n[quarter.index];
    double largest = 0.0;
    for_each_member(
        [&](const char* name, MemberKind kind, auto& x, auto& y) {
          if (kind != MemberKind::kParameter) return;
          for_each_element(x, [&](double& v, int i, int j, int k) {
            largest = std::fmax(largest, std::fabs(v));
            ASSERT_EQ(element_at(y, i, j, k), 0.25 * v)
                << name << "[" << i << "][" << j << "][" << k << "]";
          });
        },
        d1, d4);
    ASSERT_GT(largest, 0.0);
    // The receiving copy takes back the parameters that the example ran
    // with, so that the next example starts from them in the state this one
    // left.
    one.n[one.index]->FillWeights(one.n[(one.index + 1) % 2], *build);
  }
}

// Two runs from the same seeds give the same bits: the rows of a run
// depend on nothing but the seed of its examples and, for uoro, of its signs.
TEST_P(EveryRule, SeededRunRepeatsToTheBit) {
  const LearningRule r = GetParam().rule;
  TAKE_BUILD(build, GetParam().build);
  RandomSource a(51), b(51);
  C_RNN first(2, kInputs, 12, kOutputs, a, sensitivities_for(r));
  C_RNN second(2, kInputs, 12, kOutputs, b, sensitivities_for(r));
  AnyRule one(r, first, 1.0, 51), two(r, second, 1.0, 51);
  Stream s1(7), s2(7);
  for (int e = 0; e < 200; ++e) {
    s1.Next();
    s2.Next();
    ASSERT_EQ(train_any(one, first, s1, *build, false), train_any(two, second, s2, *build, false))
        << e;
  }
  for (int r2 = 0; r2 < 2; ++r2)
    for (MemberKind kind :
         {MemberKind::kActivation, MemberKind::kParameter, MemberKind::kSensitivity})
      ASSERT_EQ(first_difference(*first.n[r2], *second.n[r2], kind), "");
}

// A rule without the full sensitivities trains a network that has none:
// its copies take no block for them, so 512 hidden units fit, and a few
// examples leave every parameter a finite number that moved.
class BareRule : public ::testing::TestWithParam<LearningRule> {};

TEST_P(BareRule, NetworkOf512HiddenUnitsTrains) {
  const LearningRule r = GetParam();
  ASSERT_EQ(sensitivities_for(r), Sensitivities::kNone);
  RandomSource source(61);
  const int before = total_allocated;
  C_RNN net(2, kInputs, 512, kOutputs, source, Sensitivities::kNone);
  const long long built = static_cast<long long>(total_allocated) - before;
  // Two copies of 512 x 512 hidden weights and little else: under 5 MB,
  // where the sensitivities alone would take 2 GB.
  EXPECT_LT(built, 5LL << 20);
  EXPECT_EQ(net.n[0]->hidden_history.size1, 0);
  EXPECT_EQ(net.n[0]->input_history.size1, 0);
  EXPECT_EQ(net.n[0]->bias_history.size1, 0);
  const double w0 = net.n[0]->hidden_hidden[3][7];
  AnyRule rule(r, net, 1.0, 61);
  Stream s(8);
  for (int e = 0; e < 3; ++e) {
    s.Next();
    ASSERT_TRUE(std::isfinite(train_any(rule, net, s, loaded_kernels(), false)));
  }
  C_RNNLayer& c = *net.n[net.index];
  EXPECT_NE(c.hidden_hidden[3][7], w0);
  long bad = 0;
  for_each_member(
      [&](const char*, MemberKind, auto& m) {
        for_each_element(m, [&](double& x, int, int, int) { bad += !std::isfinite(x); });
      },
      c);
  EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Rules, EveryRule, ::testing::ValuesIn(rule_cases()),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                           return std::string(learning_rule_name(info.param.rule)) + "_" +
                                  info.param.build;
                         });

INSTANTIATE_TEST_SUITE_P(Rules, BareRule, ::testing::ValuesIn(bare_rules()),
                         [](const ::testing::TestParamInfo<LearningRule>& info) {
                           return std::string(learning_rule_name(info.param));
                         });

// ---- every build against the baseline ----------------------------------

// What a rule carries from example to example, member by member, as bits:
// each double's, and a random source's words and position.
using CarriedBits = std::vector<std::pair<std::string, std::vector<std::uint64_t>>>;

void add_bits(std::vector<std::uint64_t>& out, double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  out.push_back(b);
}
void add_bits(std::vector<std::uint64_t>& out, CVector<double>& v) {
  for_each_element(v, [&](double& x, int, int, int) { add_bits(out, x); });
}
void add_bits(std::vector<std::uint64_t>& out, CMatrix& m) {
  for_each_element(m, [&](double& x, int, int, int) { add_bits(out, x); });
}
void add_bits(std::vector<std::uint64_t>& out, RuleCount& count) {
  out.push_back(static_cast<std::uint64_t>(count.value));
}
void add_bits(std::vector<std::uint64_t>& out, RandomSource& source) {
  const RandomSource::State state = source.Saved();
  for (std::uint32_t word : state.words) out.push_back(word);
  out.push_back(state.position);
}

CarriedBits carried_bits(AnyRule& rule) {
  return rule.chosen.Visit([](auto& r) {
    CarriedBits bits;
    r.ForEachState([&](const char* name, auto& member) {
      bits.emplace_back(name, std::vector<std::uint64_t>());
      add_bits(bits.back().second, member);
    });
    return bits;
  });
}

// The first member of what two rules carry whose bits differ, or empty.
std::string first_carried_difference(AnyRule& a, AnyRule& b) {
  const CarriedBits x = carried_bits(a), y = carried_bits(b);
  if (x.size() != y.size()) return "the rules carry different members";
  for (size_t m = 0; m < x.size(); ++m) {
    if (x[m].second.size() != y[m].second.size()) return x[m].first + ": the extents differ";
    for (size_t e = 0; e < x[m].second.size(); ++e)
      if (x[m].second[e] != y[m].second[e])
        return x[m].first + ", element " + std::to_string(e) + " (row by row)";
  }
  return "";
}

struct WideCase {
  const char* build;
  LearningRule rule;
  int hidden;
  int ring;
  double rate;
};

void PrintTo(const WideCase& c, std::ostream* os) {
  *os << c.build << ", " << learning_rule_name(c.rule) << " at rate " << c.rate << ", " << c.hidden
      << " hidden units, ring " << c.ring;
}

// The program's 16 units in two vectors of eight; 7, fewer than a vector
// of eight; 13 and 22, rows that end in a vector of four and in single
// units; rtrl at rate 0.5 for its scaled step, in a ring of three too.
std::vector<WideCase> wide_cases() {
  const struct {
    LearningRule rule;
    int hidden, ring;
    double rate;
  } settings[] = {{LearningRule::kRtrl, 16, 2, 0.5},  {LearningRule::kRtrl, 9, 3, 0.5},
                  {LearningRule::kBptt, 16, 2, 0.7},  {LearningRule::kBptt, 22, 2, 0.7},
                  {LearningRule::kSnap1, 16, 2, 0.6}, {LearningRule::kSnap1, 7, 2, 0.6},
                  {LearningRule::kUoro, 16, 2, 0.5},  {LearningRule::kUoro, 13, 2, 0.5}};
  std::vector<WideCase> cases;
  for (const char* build : kBuildNames) {
    if (std::string(build) == "baseline") continue;
    for (const auto& s : settings) cases.push_back({build, s.rule, s.hidden, s.ring, s.rate});
  }
  return cases;
}

class WideBuild : public ::testing::TestWithParam<WideCase> {};

// A wide build of the kernels trains as the baseline does, to the bit: two
// networks from the same start and the same examples, one trained with each
// build, hold the same bits in every member of every copy and in all that
// the rule carries, after every one of 300 examples.
TEST_P(WideBuild, SameBitsAsBaseline) {
  const WideCase c = GetParam();
  TAKE_BUILD(wide, c.build);
  const KernelBuild* baseline = find_kernel_build("baseline");
  ASSERT_NE(baseline, nullptr);
  RandomSource a(81), b(81);
  C_RNN x(c.ring, kInputs, c.hidden, kOutputs, a, sensitivities_for(c.rule));
  C_RNN y(c.ring, kInputs, c.hidden, kOutputs, b, sensitivities_for(c.rule));
  strong_weights(x, 12);
  strong_weights(y, 12);
  AnyRule rx(c.rule, x, c.rate, uoro_sign_seed(81)), ry(c.rule, y, c.rate, uoro_sign_seed(81));
  Stream s(13);
  double first_error = 0.0, last_error = 0.0;
  for (int e = 0; e < 300; ++e) {
    SCOPED_TRACE(::testing::Message() << "example " << e);
    s.Next();
    const double ex = rx.Train(x, s.input, s.target, *wide);
    const double ey = ry.Train(y, s.input, s.target, *baseline);
    ASSERT_EQ(std::memcmp(&ex, &ey, sizeof ex), 0) << "error " << ex << " against " << ey;
    ASSERT_EQ(x.index, y.index);
    for (int r = 0; r < c.ring; ++r)
      ASSERT_EQ(first_bit_difference(*x.n[r], *y.n[r]), "") << "copy " << r;
    ASSERT_EQ(first_carried_difference(rx, ry), "");
    if (e == 0) first_error = ex;
    last_error = ex;
  }
  // The weights moved: the comparison covered a network that trained.
  EXPECT_NE(first_error, last_error);
}

INSTANTIATE_TEST_SUITE_P(Each, WideBuild, ::testing::ValuesIn(wide_cases()),
                         [](const ::testing::TestParamInfo<WideCase>& info) {
                           const WideCase& c = info.param;
                           return std::string(c.build) + "_" + learning_rule_name(c.rule) + "_h" +
                                  std::to_string(c.hidden) + "_r" + std::to_string(c.ring);
                         });

// Every name of the registry reads back as its rule, from a start that is
// another rule; other texts leave the rule untouched.
TEST(LearningRuleNames, ReadBackAndRejectOthers) {
  for (const LearningRuleInfo& info : kLearningRules) {
    LearningRule back = kLearningRules[(static_cast<int>(info.rule) + 1) % kLearningRuleCount].rule;
    ASSERT_TRUE(learning_rule_from_name(info.name, &back)) << info.name;
    EXPECT_EQ(back, info.rule) << info.name;
    EXPECT_STREQ(learning_rule_name(info.rule), info.name);
    EXPECT_EQ(sensitivities_for(info.rule), info.kept) << info.name;
  }
  LearningRule untouched = LearningRule::kSnap1;
  for (const char* bad : {"", "RTRL", "snap", "uoro ", "bptt2"})
    EXPECT_FALSE(learning_rule_from_name(bad, &untouched)) << bad;
  EXPECT_EQ(untouched, LearningRule::kSnap1);
}

// The registry's rows: each in its own place, under a name of its own, with
// a bound of the hidden units that the command line can give.
TEST(LearningRuleRegistry, RowsInPlaceAndNamesApart) {
  std::set<std::string> names;
  for (int r = 0; r < kLearningRuleCount; ++r) {
    const LearningRuleInfo& info = kLearningRules[r];
    EXPECT_EQ(static_cast<int>(info.rule), r) << info.name;
    EXPECT_EQ(&learning_rule_info(info.rule), &info) << info.name;
    EXPECT_TRUE(names.insert(info.name).second) << info.name << " twice";
    EXPECT_GE(info.max_hidden, 1) << info.name;
    EXPECT_LE(info.max_hidden, largest_hidden_of_any_rule()) << info.name;
    EXPECT_NE(std::string(info.help), "") << info.name;
  }
  EXPECT_EQ(kDefaultLearningRule, kLearningRules[0].rule);
}

// ChosenRule builds the class of the rule's own row, for every row, and its
// visit reaches that class.
template <std::size_t... I>
void expect_chosen_classes(std::index_sequence<I...>) {
  auto one = [](auto place) {
    constexpr std::size_t p = decltype(place)::value;
    const LearningRule rule = kLearningRules[p].rule;
    RandomSource source(3);
    C_RNN net(2, kInputs, 5, kOutputs, source, sensitivities_for(rule));
    ChosenRule chosen(rule, net, 1.0, 7);
    EXPECT_EQ(chosen.which(), rule) << kLearningRules[p].name;
    EXPECT_TRUE(chosen.Visit([](auto& r) {
      return std::is_same_v<std::decay_t<decltype(r)>, CLearningRuleTypes::Type<p>>;
    })) << kLearningRules[p].name;
  };
  (one(std::integral_constant<std::size_t, I>{}), ...);
}

TEST(LearningRuleRegistry, ChosenRuleBuildsTheClassOfItsRow) {
  expect_chosen_classes(std::make_index_sequence<kLearningRuleCount>{});
}

}  // namespace
