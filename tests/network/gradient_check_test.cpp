// The sensitivity recursion and the weight adjustment, checked against an
// independent computation: a backward pass through the same frozen time
// steps, on plain arrays, with the same slope convention y(1 - y).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/random_source.h"
#include "network/rnn.h"
#include "testing/layer_members.h"

namespace {

using Vec = std::vector<double>;
using Mat = std::vector<Vec>;

Mat zeros(int rows, int cols) { return Mat(rows, Vec(cols, 0.0)); }

// The parameters of one copy, on plain arrays.
struct Params {
  Vec hb, ob;  // hidden_bias [H], output_bias [O]
  Mat U, W, V,
      Z;  // input_hidden [I][H], hidden_hidden [H][H], input_output [I][O], hidden_output [H][O]
};

Params read_params(C_RNNLayer& c) {
  const int I = c.input.size, H = c.hidden.size, O = c.output.size;
  Params p{Vec(H), Vec(O), zeros(I, H), zeros(H, H), zeros(I, O), zeros(H, O)};
  for (int j = 0; j < H; ++j) p.hb[j] = c.hidden_bias[j];
  for (int u = 0; u < O; ++u) p.ob[u] = c.output_bias[u];
  for (int a = 0; a < I; ++a)
    for (int j = 0; j < H; ++j) p.U[a][j] = c.input_hidden[a][j];
  for (int b = 0; b < H; ++b)
    for (int j = 0; j < H; ++j) p.W[b][j] = c.hidden_hidden[b][j];
  for (int a = 0; a < I; ++a)
    for (int u = 0; u < O; ++u) p.V[a][u] = c.input_output[a][u];
  for (int k = 0; k < H; ++k)
    for (int u = 0; u < O; ++u) p.Z[k][u] = c.hidden_output[k][u];
  return p;
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-5.0 * x)); }

// A frozen run: hidden states h[0] = h_{-1} (given) and h[t + 1] = h_t, the
// inputs x[t] = x_{t-1}, so that h_t = sigma(hb + U x_{t-1} + W h_{t-1}).
struct Trajectory {
  Mat x;  // x[t]: the input that produced h[t + 1]
  Mat h;  // h[0] = h_{-1}, h[t + 1] = h_t
};

Vec hidden_step(const Params& p, const Vec& x, const Vec& h) {
  const int H = static_cast<int>(h.size());
  Vec next(H);
  for (int j = 0; j < H; ++j) {
    double s = p.hb[j];
    for (size_t a = 0; a < x.size(); ++a) s += p.U[a][j] * x[a];
    for (int b = 0; b < H; ++b) s += p.W[b][j] * h[b];
    next[j] = logistic(s);
  }
  return next;
}

// Gradients of one scalar with respect to the hidden-layer parameters.
struct HiddenGrad {
  Vec hb;
  Mat U, W;
};

// Backward pass through time: g is d(scalar)/d h at the last state of traj;
// returns d(scalar)/d(theta) with every earlier state depending on theta and
// h_{-1} held constant. The slope at activation y is taken as y(1 - y).
HiddenGrad backward(const Params& p, const Trajectory& traj, Vec g) {
  const int H = static_cast<int>(p.hb.size());
  const int I = static_cast<int>(p.U.size());
  HiddenGrad d{Vec(H, 0.0), zeros(I, H), zeros(H, H)};
  for (int t = static_cast<int>(traj.h.size()) - 1; t >= 1; --t) {
    const Vec& y = traj.h[t];
    const Vec& x = traj.x[t - 1];
    const Vec& prev = traj.h[t - 1];
    Vec a(H);
    for (int i = 0; i < H; ++i) a[i] = g[i] * y[i] * (1.0 - y[i]);
    for (int i = 0; i < H; ++i) {
      d.hb[i] += a[i];
      for (int q = 0; q < I; ++q) d.U[q][i] += x[q] * a[i];
      for (int b = 0; b < H; ++b) d.W[b][i] += prev[b] * a[i];
    }
    Vec up(H, 0.0);
    for (int k = 0; k < H; ++k)
      for (int i = 0; i < H; ++i) up[k] += p.W[k][i] * a[i];
    g = up;
  }
  return d;
}

// Within about 1e-12 of the reference, relative to the element or to the
// scale of the whole member for elements that cancel to nearly nothing.
void expect_close(double actual, double expected, double scale, const char* what, int a, int b,
                  int c) {
  double tolerance = 1e-12 * std::fabs(expected) + 1e-14 * scale;
  EXPECT_NEAR(actual, expected, tolerance) << what << "[" << a << "][" << b << "][" << c << "]";
}

// A ring whose copies all hold the same parameters, with a random previous
// hidden state and input in the copy before position 0 and the state they
// produce in copy 0, the sensitivities all zero.
struct FrozenRun {
  std::unique_ptr<C_RNN> net;
  Params p;
  Trajectory traj;
  std::mt19937 rng;
  int I, H, O;

  FrozenRun(int ring, unsigned seed, int inputs = 8, int hiddens = 16, int outputs = 4)
      : rng(seed) {
    seed_random(seed);
    net.reset(new C_RNN(ring, inputs, hiddens, outputs));
    C_RNNLayer& first = *net->n[0];
    // Larger weights than the initial ones, so that the recurrence matters.
    std::uniform_real_distribution<double> weight(-1.0, 1.0);
    for (int j = 0; j < first.hidden_bias.size; ++j) first.hidden_bias[j] = weight(rng);
    for (int i = 0; i < first.hidden_hidden.size1; ++i)
      for (int j = 0; j < first.hidden_hidden.size2; ++j) first.hidden_hidden[i][j] = weight(rng);
    for (int i = 0; i < first.input_hidden.size1; ++i)
      for (int j = 0; j < first.input_hidden.size2; ++j) first.input_hidden[i][j] = weight(rng);
    for (int k = 1; k < ring; ++k) net->n[k]->FillWeights(&first);
    p = read_params(first);
    I = first.input.size;
    H = first.hidden.size;
    O = first.output.size;

    C_RNNLayer& before = *net->n[net->n.size - 1];
    Vec x0 = random_input(), h0(H);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (double& v : h0) v = unit(rng);
    for (int a = 0; a < I; ++a) before.input[a] = x0[a];
    for (int j = 0; j < H; ++j) before.hidden[j] = h0[j];
    before.Evaluate(first.hidden);
    traj.h = {h0, hidden_step(p, x0, h0)};
    traj.x = {x0};
  }

  Vec random_input() {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Vec x(I);
    for (double& v : x) v = unit(rng);
    return x;
  }

  C_RNNLayer& current() { return *net->n[net->index]; }

  // One time step as the training step runs it, without the adjustment:
  // the recursion for the current copy, then its forward pass and hand-over.
  void Step() {
    Vec x = random_input();
    C_RNNLayer& c = current();
    for (int a = 0; a < I; ++a) c.input[a] = x[a];
    net->ComputeHistoryTensor();
    C_RNNLayer& next = *net->n[(net->index + 1) % net->n.size];
    c.Evaluate(next.hidden);
    next.FillWeights(&c);
    net->index = (net->index + 1) % net->n.size;
    traj.x.push_back(x);
    traj.h.push_back(hidden_step(p, x, traj.h.back()));
  }

  // The recursion for the copy now current: its sensitivities then describe
  // the last state of the trajectory.
  void Finish() { net->ComputeHistoryTensor(); }
};

double max_abs(const HiddenGrad& g) {
  double m = 0.0;
  for (double v : g.hb) m = std::fmax(m, std::fabs(v));
  for (const Vec& r : g.U)
    for (double v : r) m = std::fmax(m, std::fabs(v));
  for (const Vec& r : g.W)
    for (double v : r) m = std::fmax(m, std::fabs(v));
  return m;
}

class Sensitivities : public ::testing::TestWithParam<int> {};

TEST_P(Sensitivities, EqualBackwardPassDerivatives) {
  const int ring = GetParam();
  for (int steps : {1, 2, 7}) {
    SCOPED_TRACE(::testing::Message() << "ring " << ring << ", " << steps << " steps");
    FrozenRun run(ring, 1234 + steps);
    for (int t = 0; t < steps; ++t) run.Step();
    run.Finish();
    C_RNNLayer& c = run.current();
    for (int j = 0; j < run.H; ++j) {
      ASSERT_EQ(c.hidden[j], run.traj.h.back()[j]) << "the forward pass is the reference's";
      Vec g(run.H, 0.0);
      g[j] = 1.0;
      HiddenGrad d = backward(run.p, run.traj, g);
      double scale = max_abs(d);
      ASSERT_GT(scale, 0.0);
      for (int i = 0; i < run.H; ++i) {
        expect_close(c.bias_history[i][j], d.hb[i], scale, "bias_history", i, j, 0);
        for (int a = 0; a < run.I; ++a)
          expect_close(c.input_history[a][i][j], d.U[a][i], scale, "input_history", a, i, j);
        for (int b = 0; b < run.H; ++b)
          expect_close(c.hidden_history[b][i][j], d.W[b][i], scale, "hidden_history", b, i, j);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rings, Sensitivities, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "ring" + std::to_string(info.param);
                         });

TEST(Sensitivities, RingsOfTwoAndThreeCarryTheSameBits) {
  FrozenRun two(2, 77), three(3, 77);
  for (int t = 0; t < 6; ++t) {
    two.Step();
    three.Step();
  }
  two.Finish();
  three.Finish();
  C_RNNLayer& a = two.current();
  C_RNNLayer& b = three.current();
  ASSERT_EQ(a.hidden.size, b.hidden.size);
  ASSERT_EQ(first_difference(a, b, MemberKind::kSensitivity), "");
}

TEST(Sensitivities, FirstCallAfterConstructionStoresZeros) {
  seed_random(8);
  std::unique_ptr<C_RNN> net(new C_RNN(2, 3, 4, 2));
  C_RNNLayer& p = *net->n[1];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      p.bias_history[i][j] = 1.0 + i + j;
      p.hidden_hidden[i][j] = 0.5;
      p.hidden[i] = 0.7;
      for (int k = 0; k < 4; ++k) p.hidden_history[i][j][k] = 2.0;
    }
  for (int a = 0; a < 4; ++a) p.input[a] = 0.9;
  net->ComputeHistoryTensor();
  C_RNNLayer& c = *net->n[0];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(c.bias_history[i][j], 0.0);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(c.hidden_history[i][j][k], 0.0);
      for (int a = 0; a < 4; ++a) EXPECT_EQ(c.input_history[a][i][j], 0.0);
    }
}

TEST(Sensitivities, SaturatedGetNoneAndZeroHistoryDirectTerms) {
  FrozenRun run(2, 5, 3, 6, 2);
  C_RNNLayer& c = run.current();
  C_RNNLayer& p = *run.net->n[1];
  c.hidden[2] = 1.0;
  c.hidden[4] = 0.0;
  run.Finish();  // P's sensitivities are still zero: only direct terms remain
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      double slope = (1.0 - c.hidden[j]) * c.hidden[j];
      bool saturated = j == 2 || j == 4;
      EXPECT_EQ(c.bias_history[i][j], i == j ? slope : 0.0) << i << "," << j;
      if (i == j && !saturated) {
        EXPECT_NE(c.bias_history[i][j], 0.0);
      }
      for (int b = 0; b < 6; ++b)
        EXPECT_EQ(c.hidden_history[b][i][j], i == j ? slope * p.hidden[b] : 0.0);
      for (int a = 0; a < 4; ++a)
        EXPECT_EQ(c.input_history[a][i][j], i == j ? slope * p.input[a] : 0.0);
    }
  // One more step: now P's sensitivities are not zero, and still the
  // saturated units of the new current copy get none.
  run.Step();
  C_RNNLayer& c2 = run.current();
  c2.hidden[1] = 1.0;
  run.Finish();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(c2.bias_history[i][1], 0.0);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(c2.hidden_history[b][i][1], 0.0);
    for (int a = 0; a < 4; ++a) EXPECT_EQ(c2.input_history[a][i][1], 0.0);
  }
  EXPECT_NE(c2.bias_history[0][0], 0.0);
}

// A whole training step carries, in the copy that ran its fifth step, the
// sensitivities of the hidden state that step worked from; they describe the
// example's own steps, whatever the ring length.
TEST(TrainingStep, CarriesItsOwnStepsSensitivitiesInEveryRing) {
  std::unique_ptr<C_RNN> nets[2];
  const int rings[2] = {2, 3};
  CVector<double> input(8), target(4);
  for (int a = 0; a < 8; ++a) input[a] = a % 3 == 0 ? 0.9 : 0.1;
  for (int u = 0; u < 4; ++u) target[u] = u % 2 == 0 ? 0.9 : 0.1;
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(::testing::Message() << "ring " << rings[r]);
    seed_random(2024);
    nets[r].reset(new C_RNN(rings[r], 8, 16, 4));
    C_RNNLayer& first = *nets[r]->n[0];
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> weight(-1.0, 1.0);
    for (int j = 0; j < 16; ++j) {
      first.hidden_bias[j] = weight(rng);
      for (int i = 0; i < 16; ++i) first.hidden_hidden[i][j] = weight(rng);
      for (int i = 0; i < 9; ++i) first.input_hidden[i][j] = weight(rng);
    }
    Params p = read_params(first);
    nets[r]->Evaluate(input, target);

    // The same five steps on plain arrays, from the zero state.
    Trajectory traj;
    traj.h = {Vec(16, 0.0)};
    for (int t = 0; t < 4; ++t) {
      Vec x(9);
      for (int a = 0; a < 8; ++a) x[a] = input[a];
      x[8] = t == 0 ? 0.9 : 0.1;
      traj.x.push_back(x);
      traj.h.push_back(hidden_step(p, x, traj.h.back()));
    }
    C_RNN& net = *nets[r];
    C_RNNLayer& fifth = *net.n[(net.index + net.n.size - 1) % net.n.size];
    for (int j = 0; j < 16; ++j) {
      ASSERT_EQ(fifth.hidden[j], traj.h.back()[j]);
      Vec g(16, 0.0);
      g[j] = 1.0;
      HiddenGrad d = backward(p, traj, g);
      double scale = max_abs(d);
      for (int i = 0; i < 16; ++i) {
        expect_close(fifth.bias_history[i][j], d.hb[i], scale, "bias_history", i, j, 0);
        for (int a = 0; a < 9; ++a)
          expect_close(fifth.input_history[a][i][j], d.U[a][i], scale, "input_history", a, i, j);
        for (int b = 0; b < 16; ++b)
          expect_close(fifth.hidden_history[b][i][j], d.W[b][i], scale, "hidden_history", b, i, j);
      }
    }
  }
  // And the two rings agree to the bit.
  C_RNNLayer& a = *nets[0]->n[(nets[0]->index + 1) % 2];
  C_RNNLayer& b = *nets[1]->n[(nets[1]->index + 2) % 3];
  ASSERT_EQ(a.hidden.size, 16);
  ASSERT_EQ(a.input.size, 9);
  ASSERT_EQ(first_difference(a, b, MemberKind::kSensitivity), "");
}

// ---- The adjustment ---------------------------------------------------

// Output error terms delta_u = (t - o) o (1 - o) and the output-layer
// forward pass of a copy, on plain arrays.
Vec output_step(const Params& p, const Vec& x, const Vec& h) {
  Vec o(p.ob.size());
  for (size_t u = 0; u < o.size(); ++u) {
    double s = p.ob[u];
    for (size_t a = 0; a < x.size(); ++a) s += p.V[a][u] * x[a];
    for (size_t k = 0; k < h.size(); ++k) s += p.Z[k][u] * h[k];
    o[u] = logistic(s);
  }
  return o;
}

// Minus the derivative of 1/2 sum_u (target_u - o_u)^2 of the last state of
// traj, which produced outputs o with input x, for every parameter.
struct FullGrad {
  Vec ob;
  Mat V, Z;
  HiddenGrad hidden;
};

FullGrad descent(const Params& p, const Trajectory& traj, const Vec& x, const Vec& target) {
  const Vec& h = traj.h.back();
  Vec o = output_step(p, x, h);
  const int O = static_cast<int>(o.size()), I = static_cast<int>(x.size()),
            H = static_cast<int>(h.size());
  FullGrad g{Vec(O), zeros(I, O), zeros(H, O), {}};
  Vec into_hidden(H, 0.0);
  for (int u = 0; u < O; ++u) {
    double delta = (target[u] - o[u]) * o[u] * (1.0 - o[u]);
    g.ob[u] = delta;
    for (int a = 0; a < I; ++a) g.V[a][u] = delta * x[a];
    for (int k = 0; k < H; ++k) {
      g.Z[k][u] = delta * h[k];
      into_hidden[k] += delta * p.Z[k][u];
    }
  }
  g.hidden = backward(p, traj, into_hidden);
  return g;
}

void add_scaled(FullGrad& sum, const FullGrad& g, double eta) {
  auto add = [eta](Vec& a, const Vec& b) {
    for (size_t i = 0; i < a.size(); ++i) a[i] += eta * b[i];
  };
  auto addm = [&](Mat& a, const Mat& b) {
    for (size_t i = 0; i < a.size(); ++i) add(a[i], b[i]);
  };
  add(sum.ob, g.ob);
  addm(sum.V, g.V);
  addm(sum.Z, g.Z);
  add(sum.hidden.hb, g.hidden.hb);
  addm(sum.hidden.U, g.hidden.U);
  addm(sum.hidden.W, g.hidden.W);
}

// The increment new - old equals the expected step up to the rounding of
// the additions to old (one per output unit and contributing copy, ten at
// most here) and about 1e-12 of the step itself.
void expect_increment(double now, double before, double expected, const char* what, int a, int b) {
  const double ulp = std::numeric_limits<double>::epsilon();
  double tolerance = 12 * ulp * std::fmax(std::fabs(now), std::fabs(before)) +
                     1e-12 * std::fabs(expected) + 1e-300;
  EXPECT_NEAR(now - before, expected, tolerance) << what << "[" << a << "][" << b << "]";
}

void expect_adjusted(C_RNNLayer& d, const Params& before, const FullGrad& step) {
  const int I = d.input.size, H = d.hidden.size, O = d.output.size;
  for (int u = 0; u < O; ++u) {
    expect_increment(d.output_bias[u], before.ob[u], step.ob[u], "output_bias", u, 0);
    for (int a = 0; a < I; ++a)
      expect_increment(d.input_output[a][u], before.V[a][u], step.V[a][u], "input_output", a, u);
    for (int k = 0; k < H; ++k)
      expect_increment(d.hidden_output[k][u], before.Z[k][u], step.Z[k][u], "hidden_output", k, u);
  }
  for (int j = 0; j < H; ++j) {
    expect_increment(d.hidden_bias[j], before.hb[j], step.hidden.hb[j], "hidden_bias", j, 0);
    for (int a = 0; a < I; ++a)
      expect_increment(d.input_hidden[a][j], before.U[a][j], step.hidden.U[a][j], "input_hidden", a,
                       j);
    for (int b = 0; b < H; ++b)
      expect_increment(d.hidden_hidden[b][j], before.W[b][j], step.hidden.W[b][j], "hidden_hidden",
                       b, j);
  }
}

// Runs a frozen sequence and ends it like a training step's fifth step:
// recursion, forward pass, hand-over, targets in the current copy.
Vec final_step(FrozenRun& run, Vec& x) {
  x = run.random_input();
  C_RNNLayer& c = run.current();
  for (int a = 0; a < run.I; ++a) c.input[a] = x[a];
  run.net->ComputeHistoryTensor();
  C_RNNLayer& next = *run.net->n[(run.net->index + 1) % run.net->n.size];
  c.Evaluate(next.hidden);
  next.FillWeights(&c);
  Vec target(run.O);
  std::uniform_real_distribution<double> unit(0.05, 0.95);
  for (int u = 0; u < run.O; ++u) c.target[u] = target[u] = unit(run.rng);
  return target;
}

TEST(Adjustment, RingOfTwoTakesOneDescentStepWithRateOne) {
  FrozenRun run(2, 31);
  for (int t = 0; t < 4; ++t) run.Step();
  Vec x;
  Vec target = final_step(run, x);
  FullGrad step = descent(run.p, run.traj, x, target);
  C_RNNLayer& d = *run.net->n[(run.net->index + 1) % 2];
  run.net->AdjustWeights();
  expect_adjusted(d, run.p, step);
  EXPECT_EQ(read_params(run.current()).W, run.p.W) << "the final copy keeps its weights";
}

TEST(Adjustment, RingOfThreeAddsTheOlderCopyAtAQuarterRate) {
  FrozenRun run(3, 32);
  for (int t = 0; t < 3; ++t) run.Step();
  // The copy of the step before the last one keeps its outputs, inputs,
  // state and sensitivities; give it targets of its own.
  Vec x_old;
  Vec target_old = final_step(run, x_old);
  Trajectory older = run.traj;
  run.traj.x.push_back(x_old);
  run.traj.h.push_back(hidden_step(run.p, x_old, run.traj.h.back()));
  FullGrad old_step = descent(run.p, older, x_old, target_old);
  run.net->index = (run.net->index + 1) % 3;
  Vec x;
  Vec target = final_step(run, x);
  FullGrad step = descent(run.p, run.traj, x, target);
  add_scaled(step, old_step, 0.25);
  C_RNNLayer& d = *run.net->n[(run.net->index + 1) % 3];
  run.net->AdjustWeights();
  expect_adjusted(d, run.p, step);
}

TEST(Adjustment, OutputsEqualToTheirTargetsAddNothing) {
  FrozenRun run(2, 33);
  for (int t = 0; t < 3; ++t) run.Step();
  Vec x;
  final_step(run, x);
  C_RNNLayer& c = run.current();
  for (int u = 0; u < run.O; ++u) c.target[u] = c.output[u];
  C_RNNLayer& d = *run.net->n[(run.net->index + 1) % 2];
  run.net->AdjustWeights();
  Params after = read_params(d);
  EXPECT_EQ(after.ob, run.p.ob);
  EXPECT_EQ(after.V, run.p.V);
  EXPECT_EQ(after.Z, run.p.Z);
  EXPECT_EQ(after.hb, run.p.hb);
  EXPECT_EQ(after.U, run.p.U);
  EXPECT_EQ(after.W, run.p.W);
}

}  // namespace
