// The network: construction, the forward pass, the training step and its
// bookkeeping, and a learning run on the program's example stream.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "arrays/allocation.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "testing/layer_members.h"

namespace {

// Sets every parameter of one copy to zero.
void zero_parameters(C_RNNLayer& c) {
  for_each_member(
      [](const char*, MemberKind kind, auto& member) {
        // Histories and the other members that are not parameters keep their values, so only
        // weights and biases change.
        if (kind != MemberKind::kParameter) return;
        for_each_element(member, [](double& x, int, int, int) { x = 0.0; });
      },
      c);
}

void set_example(CVector<double>& input, CVector<double>& target, int a, int b) {
  for (int i = 0; i < 4; ++i) {
    // Bits are coded lowest first, 0.9 for one and 0.1 for zero. For 9 and 8 the sum 17 leaves
    // only its low four bits, 0001, so the target is 0.9, 0.1, 0.1, 0.1.
    input[i] = (a >> i) & 1 ? 0.9 : 0.1;
    input[i + 4] = (b >> i) & 1 ? 0.9 : 0.1;
    target[i] = ((a + b) >> i) & 1 ? 0.9 : 0.1;
  }
}

TEST(Sigmoid, HasGainFive) {
  EXPECT_EQ(sigmoid(0.0), 0.5);
  EXPECT_NEAR(sigmoid(1.0), 0.99331, 1e-5);
  EXPECT_NEAR(sigmoid(-1.0), 0.00669, 1e-5);
  // The gain makes the exponent -5x, so 0.2 gives exp(-1) exactly. At the far ends below, the
  // exponential overflows to infinity or vanishes, and the result must be exactly 0 or 1, not NaN.
  EXPECT_EQ(sigmoid(0.2), 1.0 / (1.0 + std::exp(-1.0)));
  EXPECT_EQ(sigmoid(-1000.0), 0.0);
  EXPECT_EQ(sigmoid(1000.0), 1.0);
}

TEST(Construction, RingLengthBelowTwoBuildsTwo) {
  const struct { int asked, built; } cases[] = {{1, 2}, {0, 2}, {-4, 2}, {2, 2}, {3, 3}};
  for (const auto& c : cases) {
    std::unique_ptr<C_RNN> net(new C_RNN(c.asked, 2, 3, 1));
    EXPECT_EQ(net->n.size, c.built) << "ring " << c.asked;
    EXPECT_EQ(net->index, 0);
    // The network adds one input and one output to the sizes asked for, the start flag and the
    // stop unit: 2 inputs become 3 and 1 output becomes 2.
    EXPECT_EQ(net->n[0]->input.size, 3);
    EXPECT_EQ(net->n[0]->hidden.size, 3);
    EXPECT_EQ(net->n[0]->output.size, 2);
    EXPECT_EQ(net->n[0]->hidden_history.size1, 3);
    EXPECT_EQ(net->n[0]->input_history.size1, 3);
  }
}

TEST(Construction, FirstCopyRandomOthersZeroAnd546Draws) {
  seed_random(42);
  std::unique_ptr<C_RNN> net(new C_RNN(3, 8, 16, 4));
  // The draw that follows construction marks the place in the stream, so one draw too many or too
  // few shows up. The count is 16 + 9*16 + 16*16 for the hidden units and 5 + 9*5 + 16*5 for the
  // outputs, 416 + 130 = 546.
  int after = next_random();
  seed_random(42);
  for (int d = 0; d < 546; ++d) next_random();
  EXPECT_EQ(after, next_random()) << "building the network takes exactly 546 draws";

  // Reproduce the first draws: hidden_bias[0], then input_hidden[i][0].
  seed_random(42);
  // Maps a draw from 0 to 2147483647 onto -0.1 to 0.1. Each call takes a draw, so the checks below
  // must stand in the order in which construction fills the weights.
  auto expected = [] { return (2.0 * (next_random() / 2147483647.0) - 1.0) * 0.1; };
  C_RNNLayer& first = *net->n[0];
  EXPECT_EQ(first.hidden_bias[0], expected());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(first.input_hidden[i][0], expected()) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(first.hidden_hidden[i][0], expected()) << i;
  // Unit 0 has used 1 + 9 + 16 = 26 draws by now; the weights are drawn unit by unit, not matrix
  // by matrix.
  EXPECT_EQ(first.hidden_bias[1], expected());

  for (int j = 0; j < 16; ++j) {
    EXPECT_LE(std::fabs(first.hidden_bias[j]), 0.1);
    EXPECT_EQ(net->n[1]->hidden_bias[j], 0.0);
    EXPECT_EQ(net->n[2]->hidden_hidden[j][j], 0.0);
    EXPECT_EQ(first.hidden[j], 0.0);
    EXPECT_EQ(first.bias_history[j][j], 0.0);
  }
}

TEST(ForwardPass, AllZeroParametersGiveOneHalfEverywhere) {
  std::unique_ptr<C_RNN> net(new C_RNN(2, 8, 16, 4));
  C_RNNLayer& c = *net->n[0];
  zero_parameters(c);
  for (int i = 0; i < c.input.size; ++i) c.input[i] = 0.9;
  for (int j = 0; j < c.hidden.size; ++j) c.hidden[j] = 0.3;
  // The new hidden state goes into the vector passed in, here that of the next copy, while the
  // outputs stay in the copy itself.
  c.Evaluate(net->n[1]->hidden);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(net->n[1]->hidden[j], 0.5) << j;
  for (int u = 0; u < 5; ++u) EXPECT_EQ(c.output[u], 0.5) << u;
  for (int j = 0; j < 16; ++j) EXPECT_EQ(c.hidden[j], 0.3) << "own hidden state untouched";
}

TEST(ForwardPass, SumsBiasInputsAndHiddenInAscendingOrder) {
  // A layer takes its sizes as they are, with no flag or stop unit added. Its parameters start at
  // zero, so only those set below count; the first index is the source, the second the receiving
  // unit.
  C_RNNLayer c(2, 2, 1);
  C_RNNLayer next(2, 2, 1);
  c.hidden_bias[1] = 0.1;
  c.input_hidden[0][1] = 0.2;
  c.input_hidden[1][1] = -0.3;
  c.hidden_hidden[0][1] = 0.4;
  c.hidden_hidden[1][1] = 0.5;
  c.output_bias[0] = -0.2;
  c.input_output[1][0] = 0.7;
  c.hidden_output[0][0] = 0.6;
  c.input[0] = 0.9;
  c.input[1] = 0.1;
  c.hidden[0] = 0.25;
  c.hidden[1] = 0.75;
  c.Evaluate(next.hidden);
  // Floating-point sums depend on their order, so the terms are added one at a time as the layer
  // must add them, and the comparison can be exact.
  double s = 0.1;
  s = s + 0.2 * 0.9;
  s = s + -0.3 * 0.1;
  s = s + 0.4 * 0.25;
  s = s + 0.5 * 0.75;
  EXPECT_EQ(next.hidden[1], sigmoid(s));
  EXPECT_EQ(next.hidden[0], 0.5);
  double o = -0.2;
  o = o + 0.0 * 0.9;
  o = o + 0.7 * 0.1;
  o = o + 0.6 * 0.25;
  o = o + 0.0 * 0.75;
  EXPECT_EQ(c.output[0], sigmoid(o));
}

TEST(TrainingStep, AllZeroParametersGiveErrorPointFour) {
  std::unique_ptr<C_RNN> net(new C_RNN(2, 8, 16, 4));
  zero_parameters(*net->n[0]);
  CVector<double> input(8), target(4);
  set_example(input, target, 9, 8);
  // All five outputs are 0.5, each 0.4 away from a target of 0.9 or 0.1: 5 * 0.5 * 0.16 = 0.4, up
  // to rounding.
  EXPECT_DOUBLE_EQ(net->Evaluate(input, target), 0.4);
}

TEST(TrainingStep, RingPositionAdvancesFiveStepsPerExample) {
  const struct {
    int ring;
    // The position is five times the examples done, modulo the ring length: for a ring of three 5,
    // 10, 15 and 20 give 2, 1, 0 and 2.
    int positions[4];
  } cases[] = {{2, {1, 0, 1, 0}}, {3, {2, 1, 0, 2}}};
  for (const auto& c : cases) {
    seed_random(7);
    std::unique_ptr<C_RNN> net(new C_RNN(c.ring, 8, 16, 4));
    CVector<double> input(8), target(4);
    for (int e = 0; e < 4; ++e) {
      set_example(input, target, e, 3 * e);
      net->Evaluate(input, target);
      EXPECT_EQ(net->index, c.positions[e]) << "ring " << c.ring << " example " << e;
    }
  }
}

TEST(TrainingStep, StartFlagFirstStepOnlyStopTargetPointOne) {
  // With a ring of six, the five steps of the first example run on copies
  // 0 to 4, which keep the inputs and targets of their step.
  seed_random(3);
  std::unique_ptr<C_RNN> net(new C_RNN(6, 8, 16, 4));
  CVector<double> input(9), target(5);  // with elements at the flag and stop positions
  // 0.5 and 0.9 differ from what the network must put at the flag and stop positions, so a
  // caller's value copied through would be noticed.
  for (int i = 0; i < 9; ++i) input[i] = 0.5;
  for (int u = 0; u < 5; ++u) target[u] = 0.9;
  net->Evaluate(input, target);
  EXPECT_EQ(net->n[0]->input[8], 0.9);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(net->n[k]->input[8], 0.1) << "copy " << k;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(net->n[k]->input[3], 0.5) << "copy " << k;
  EXPECT_EQ(net->n[4]->target[4], 0.1);
  EXPECT_EQ(net->n[4]->target[3], 0.9);
  EXPECT_EQ(net->index, 5);
}

TEST(TrainingStep, ErrorIsHalfTheSquaredDifferencesAtStepFive) {
  seed_random(11);
  std::unique_ptr<C_RNN> net(new C_RNN(2, 8, 16, 4));
  CVector<double> input(8), target(4);
  set_example(input, target, 5, 6);
  double error = net->Evaluate(input, target);
  C_RNNLayer& fifth = *net->n[0];  // the five steps ran on copies 0, 1, 0, 1, 0
  double expected = 0.0;
  for (int u = 0; u < 5; ++u) {
    double d = fifth.target[u] - fifth.output[u];
    // Grouped and summed in the same order as the network does it, since the comparison is exact.
    expected = expected + (0.5 * d) * d;
  }
  EXPECT_EQ(error, expected);
  EXPECT_EQ(fifth.target[4], 0.1);
}

TEST(TrainingStep, HiddenStateCarriesOverBetweenExamples) {
  // Ring of six: the first example runs on copies 0 to 4 and its fifth step
  // writes the hidden state into copy 5, which starts the second example.
  seed_random(5);
  std::unique_ptr<C_RNN> net(new C_RNN(6, 8, 16, 4));
  CVector<double> input(8), target(4);
  set_example(input, target, 1, 2);
  net->Evaluate(input, target);
  ASSERT_EQ(net->index, 5);
  C_RNNLayer& start = *net->n[5];
  C_RNNLayer probe(9, 16, 5), sink(9, 16, 5);
  // The probe must be filled before the second example is trained on, because training changes the
  // weights and the ring's hidden states.
  probe.FillWeights(&start);
  probe.input.Fill(input);
  probe.input[8] = 0.9;
  for (int j = 0; j < 16; ++j) probe.hidden[j] = start.hidden[j];
  // A hidden state still at zero would let the test pass without any carry-over.
  EXPECT_NE(probe.hidden[0], 0.0);
  probe.Evaluate(sink.hidden);

  net->Evaluate(input, target);
  for (int u = 0; u < 5; ++u) EXPECT_EQ(start.output[u], probe.output[u]) << u;
  // The second example runs on copies 5, 0, 1, 2 and 3. Its first step writes copy 0's hidden
  // state, and no later step of that example overwrites it.
  for (int j = 0; j < 16; ++j) EXPECT_EQ(net->n[0]->hidden[j], sink.hidden[j]) << j;
}

TEST(Allocation, ProgramNetworkTotalMatchesTheFormulaAndHolds) {
  const int p = static_cast<int>(sizeof(void*));
  const int expected = static_cast<int>(sizeof(C_RNN)) +
                       2 * (static_cast<int>(sizeof(C_RNNLayer)) + 7181 * 8 + 491 * p);
  // The counter is global and includes what earlier tests requested, so only the difference is
  // compared.
  int before = total_allocated;
  seed_random(1);
  std::unique_ptr<C_RNN> net(new C_RNN(kRing, kInputs, kHidden, kOutputs));
  EXPECT_EQ(total_allocated - before, expected);
  if (p == 8) {
    // With 8-byte pointers the arrays take 2 * (57448 + 3928) = 122752 bytes, which leaves 472 for
    // the three objects themselves.
    EXPECT_EQ(expected, 123224);
  }
  CVector<double> input(kInputs), target(kOutputs);
  int built = total_allocated;
  for (int e = 0; e < 1000; ++e) {
    make_example(input, target);
    net->Evaluate(input, target);
  }
  EXPECT_EQ(total_allocated, built);
}

}  // namespace

// ---- Learning ---------------------------------------------------------

namespace learning {

// Mean window sum (windows of 25 examples) over examples [from, to) of a
// seeded run of the program's network on the program's example stream.
struct Curve {
  double early, late;
};

Curve run(unsigned seed, int examples, int early_end, int late_begin) {
  // One seed fixes both the initial weights and the examples, as they draw from the same stream.
  seed_random(seed);
  std::unique_ptr<C_RNN> net(new C_RNN(2, 8, 16, 4));
  CVector<double> input(8), target(4);
  double early = 0.0, late = 0.0;
  for (int e = 0; e < examples; ++e) {
    make_example(input, target);  // the driver's example stream
    double error = net->Evaluate(input, target);
    if (e < early_end) early += error;
    if (e >= late_begin) late += error;
  }
  // Mean error per example, scaled to a window of 25: an error of 0.4 each gives 10. Both ranges
  // must hold at least one example, or this divides by zero.
  return {early * 25 / early_end, late * 25 / (examples - late_begin)};
}

}  // namespace learning

TEST(Learning, TheMeanWindowSumFallsClearly) {
  // Measured for these seeds: 14.4 and 14.6 in the first 1,000 examples
  // (a network that answers 0.5 everywhere scores 10), 4.9 and 4.5 in
  // examples 35,000 to 40,000. Seeds 3 to 6 give 2.7 to 6.6 there.
  for (unsigned seed : {1u, 2u}) {
    learning::Curve c = learning::run(seed, 40000, 1000, 35000);
    SCOPED_TRACE(::testing::Message()
                 << "seed " << seed << ": early " << c.early << ", late " << c.late);
    EXPECT_GT(c.early, 9.0);
    EXPECT_LT(c.late, 6.5);
    // Tighter than the fixed bound of 6.5 only when the early mean is below 10.
    EXPECT_LT(c.late, 0.65 * c.early);
  }
}
