// Learning rules: four ways to estimate the gradient of the final step's
// error, each a rule of the example's sequence (network/example_sequence.h).
// Every rule uses the same copies, forward pass, hand-over and error, and
// changes every parameter by one descent step at rate eta after each example,
// with the program's slope convention y(1 - y) for the logistic units, so
// that the rules differ only in the gradient they estimate.
//
//   rtrl   the program's rule: the full sensitivities of every hidden unit
//          to every hidden-layer parameter, carried in each copy
//          (network/sensitivity.cpp, network/adjustment.cpp); cost H^4
//   bptt   truncated back-propagation through the example's five steps,
//          the hidden state that enters the example taken as fixed
//          (network/bptt.cpp); cost H^2
//   snap1  the diagonal of the sensitivities alone: for each hidden-layer
//          parameter, the sensitivity of the unit it leads into
//          (network/snap1.cpp); cost H^2
//   uoro   the sensitivities as one outer product h~ t~, an unbiased
//          estimate kept up with random signs (network/uoro.cpp); cost H^2
//
// Only rtrl takes the older copies of a ring above two (at 0.25 per step
// back); the others adjust from the copy of the fifth step alone, and the
// command line gives them a ring of two.
//
// The hidden-layer parameters, as in network/rnn.h: hidden_bias[i],
// input_hidden[a][i], hidden_hidden[b][i], each leading into hidden unit i,
// with the direct term x = 1, input[a] or hidden[b] of the copy it acts on.
//
// Each rule's kernels run the build of the kernels that its Step and Adjust
// are given: the one the example's sequence runs (network/kernel_builds.h).
//
// Each rule keeps what it carries from example to example in plain members,
// listed by its ForEachState(visit): visit(name, member) for every member,
// a CVector<double>, a CMatrix or (uoro) a RandomSource. What a rule
// rewrites within every example is not listed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "arrays/checked_array.h"
#include "network/kernel_builds.h"
#include "network/kernel_support.h"
#include "network/output_layer.h"
#include "network/random_source.h"
#include "network/rnn.h"

enum class LearningRule { kRtrl, kBptt, kSnap1, kUoro };

// The rules' names as the command line and the files give them, in the
// order of the enumeration.
constexpr const char* kLearningRuleNames[] = {"rtrl", "bptt", "snap1", "uoro"};

// "rtrl", "bptt", "snap1" or "uoro".
const char* learning_rule_name(LearningRule rule);
// The rule of that name; false (and *rule untouched) for any other text.
bool learning_rule_from_name(const std::string& name, LearningRule* rule);

// What a network must keep for the rule: only rtrl reads the copies' full
// sensitivities.
Sensitivities sensitivities_for(LearningRule rule);

// Pass 1 of every rule is the output layer's step of the program's
// adjustment, from the copy S of the fifth step (network/output_layer.h).

// The program's rule at any rate. At rate 1 the step is the program's to the
// bit (C_RNN::AdjustWeights into the copy after the fifth step); at any
// other rate the program's step goes into a receiving copy of zero
// parameters and is added from there times the rate, so that with a ring
// above two the older copies still come in at 0.25 per step back.
class RtrlRule {
 public:
  RtrlRule(C_RNN& net, double rate);
  void Step(C_RNN& net, int, const KernelBuild& kernels) { net.ComputeHistoryTensor(kernels); }
  void Adjust(C_RNN& net, const KernelBuild& kernels);
  // The sensitivities live in the network's copies: nothing to list here.
  template <class Visit>
  void ForEachState(Visit&&) {}

 private:
  double rate_;
  std::unique_ptr<C_RNNLayer> receiver_;  // parameters only; none at rate 1
};

// Truncated back-propagation through the example's five steps. The steps
// record what the backward pass reads; the adjustment runs it:
//   g_4[k]  = sum_u (eta delta_u) S.hidden_output[k][u]      (ascending u)
//   for t = 4, 3, 2, 1:
//     e[i]  = ((1 - h_t[i]) h_t[i]) g_t[i]
//     D.hidden_bias[i]      += e[i]
//     D.input_hidden[a][i]  += x_{t-1}[a] e[i]
//     D.hidden_hidden[b][i] += h_{t-1}[b] e[i]
//     g_{t-1}[k] = sum_i S.hidden_hidden[k][i] e[i]           (ascending i)
// h_t = the hidden state that step t works from (h_0 enters the example and
// is taken as fixed), x_t its inputs; S the copy of the fifth step, whose
// parameters every step of the example used.
class BpttRule {
 public:
  BpttRule(C_RNN& net, double rate);
  void Step(C_RNN& net, int t, const KernelBuild& kernels);
  void Adjust(C_RNN& net, const KernelBuild& kernels);
  // Nothing is carried from one example to the next.
  template <class Visit>
  void ForEachState(Visit&&) {}

 private:
  double rate_;
  CMatrix inputs_;         // [5][I]  [t][a]: x_t[a]
  CMatrix states_;         // [5][H]  [t][k]: h_t[k]
  CVector<double> back_;   // [H]  g_t, the error sent back onto h_t
  CVector<double> local_;  // [4 H]  e of steps 1 ... 4, g through the slopes of h_t
};

// The sparse one-step approximation: each hidden-layer parameter keeps the
// sensitivity of the unit i it leads into, d hidden[i] / d parameter, and
// carries it forward alone:
//   d <- ((1 - y_i) y_i) (P.hidden_hidden[i][i] d + x)
// with y = C.hidden, x the direct term from P (1, P.input[a], P.hidden[b]);
// the adjustment, u ascending:
//   D.parameter += (eta delta_u) (S.hidden_output[i][u] d)
// These are the full recursion's and adjustment's sums with every
// sensitivity of another unit zero.
class Snap1Rule {
 public:
  Snap1Rule(C_RNN& net, double rate);
  void Step(C_RNN& net, int t, const KernelBuild& kernels);
  void Adjust(C_RNN& net, const KernelBuild& kernels);
  template <class Visit>
  void ForEachState(Visit&& visit) {
    visit("bias_diagonal", bias_diagonal);
    visit("input_diagonal", input_diagonal);
    visit("hidden_diagonal", hidden_diagonal);
  }

  CVector<double> bias_diagonal;  // [H]     [i]: d hidden[i] / d hidden_bias[i]
  CMatrix input_diagonal;         // [I][H]  [a][i]: d hidden[i] / d input_hidden[a][i]
  CMatrix hidden_diagonal;        // [H][H]  [b][i]: d hidden[i] / d hidden_hidden[b][i]

 private:
  double rate_;
  CVector<double> slope_;   // [H]  (1 - y_i) y_i of the step
  CVector<double> self_;    // [H]  P.hidden_hidden[i][i]
  CVector<double> column_;  // [O H]  S.hidden_output[i][u] at u H + i
};

// The unbiased rank-one estimate: the sensitivities d hidden[j] / d theta
// are carried as hidden_factor[j] times the parameter's factor (h~ and t~,
// both zero at the start). Each step, with F_h[j][k] = ((1 - y_j) y_j)
// P.hidden_hidden[k][j], F_t the direct terms (row i of parameter theta:
// (1 - y_i) y_i x) and signs v_j of +1 or -1:
//   h~ <- r0 F_h h~ + r1 v
//   t~ <- t~ / r0 + (v F_t) / r1,  (v F_t)[theta] = v_i ((1 - y_i) y_i) x
//   r0 = sqrt((|t~| + e) / (|F_h h~| + e)),  r1 = sqrt((|v F_t| + e) / (|v| + e))
// e = 1e-7; each norm's squares are summed in ascending order (the
// parameters as listed above, row by row). The adjustment sends the output
// error back onto h~:
//   c = sum_u (eta delta_u) (sum_k S.hidden_output[k][u] h~[k])  (ascending u, k)
//   D.parameter += c t~[parameter]
// The signs come from a random source of their own, one draw per hidden unit
// in ascending j: +1 when the draw is 2^30 or more, else -1.
class UoroRule {
 public:
  // The signs' source is seeded with sign_seed (uoro_sign_seed of the run's
  // seed), so that the example stream is the same for every rule.
  UoroRule(C_RNN& net, double rate, std::uint32_t sign_seed);
  void Step(C_RNN& net, int t, const KernelBuild& kernels);
  void Adjust(C_RNN& net, const KernelBuild& kernels);
  template <class Visit>
  void ForEachState(Visit&& visit) {
    visit("hidden_factor", hidden_factor);
    visit("bias_factor", bias_factor);
    visit("input_factor", input_factor);
    visit("recurrent_factor", recurrent_factor);
    visit("signs", signs);
  }

  CVector<double> hidden_factor;  // [H]     h~[j]
  CVector<double> bias_factor;    // [H]     t~ of hidden_bias[i]
  CMatrix input_factor;           // [I][H]  t~ of input_hidden[a][i]
  CMatrix recurrent_factor;       // [H][H]  t~ of hidden_hidden[b][i]
  RandomSource signs;             // the draws of v

 private:
  double rate_;
  CVector<double> slope_;   // [H]  (1 - y_j) y_j of the step
  CVector<double> sign_;    // [H]  v_j
  CVector<double> pushed_;  // [H]  (F_h h~)[j]
};

// One rule chosen at run time (rtrl-train's --method): exactly one of the
// four is built, for the given network, and Visit(f) calls f with it, so
// that f is built for each rule with its calls folded in.
class ChosenRule {
 public:
  // sign_seed: the seed of uoro's signs; the other rules draw none.
  ChosenRule(LearningRule rule, C_RNN& net, double rate, std::uint32_t sign_seed);
  ChosenRule(const ChosenRule&) = delete;
  ChosenRule& operator=(const ChosenRule&) = delete;

  LearningRule which() const { return which_; }
  template <class F>
  decltype(auto) Visit(F&& f) const {
    switch (which_) {
      case LearningRule::kRtrl: return f(*rtrl_);
      case LearningRule::kBptt: return f(*bptt_);
      case LearningRule::kSnap1: return f(*snap1_);
      case LearningRule::kUoro: break;
    }
    return f(*uoro_);
  }

 private:
  LearningRule which_;
  std::unique_ptr<RtrlRule> rtrl_;
  std::unique_ptr<BpttRule> bptt_;
  std::unique_ptr<Snap1Rule> snap1_;
  std::unique_ptr<UoroRule> uoro_;
};

// The seed of uoro's signs for a run of the given seed: its bits exclusive-or
// 0x9e3779b9, so that the signs come from a stream apart from the run's
// examples, and the examples are the same whatever the rule.
std::uint32_t uoro_sign_seed(std::uint32_t seed);
