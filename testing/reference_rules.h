// The straightforward loops of the learning rules bptt, snap1 and uoro
// (network/learning_rules.h), kept as the oracle that their kernels must
// match bit for bit: every sum in the order that the rule's formula
// names, one pass over the parameters for each step of bptt's backward
// pass and for each output of snap1's adjustment, uoro's norms one after
// the other. Each is a rule of the example's sequence; plain_train_example
// runs it with every hand-over copied, as the sequence was first written,
// and the oracle's forward pass.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "arrays/checked_array.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "testing/reference_rnn.h"

// bptt through the last `truncation` examples: each a record of its own,
// kept in a list of them, oldest first. Its window is not a rule's state in
// the fast rule's layout, so it lists none.
class PlainBptt {
 public:
  PlainBptt(C_RNN& net, double rate, int truncation = 1);
  void Step(C_RNN& net, int t);
  void Adjust(C_RNN& net);
  template <class Visit>
  void ForEachState(Visit&&) {}

 private:
  struct Example {
    CMatrix inputs;   // [5][I]  x_t
    CMatrix states;   // [5][H]  h_t
    CMatrix weights;  // [H][H]  the hidden_hidden that the example ran with
  };
  double rate_;
  int truncation_;
  std::deque<std::unique_ptr<Example>> window_;
};

class PlainSnap1 {
 public:
  PlainSnap1(C_RNN& net, double rate);
  void Step(C_RNN& net, int t);
  void Adjust(C_RNN& net);
  template <class Visit>
  void ForEachState(Visit&& visit) {
    visit("bias_diagonal", bias_diagonal);
    visit("input_diagonal", input_diagonal);
    visit("hidden_diagonal", hidden_diagonal);
  }

  CVector<double> bias_diagonal;  // [H]
  CMatrix input_diagonal;         // [I][H]
  CMatrix hidden_diagonal;        // [H][H]

 private:
  double rate_;
};

class PlainUoro {
 public:
  PlainUoro(C_RNN& net, double rate, std::uint32_t sign_seed);
  void Step(C_RNN& net, int t);
  void Adjust(C_RNN& net);
  template <class Visit>
  void ForEachState(Visit&& visit) {
    visit("hidden_factor", hidden_factor);
    visit("bias_factor", bias_factor);
    visit("input_factor", input_factor);
    visit("recurrent_factor", recurrent_factor);
    visit("signs", signs);
  }

  CVector<double> hidden_factor;  // [H]
  CVector<double> bias_factor;    // [H]
  CMatrix input_factor;           // [I][H]
  CMatrix recurrent_factor;       // [H][H]
  RandomSource signs;

 private:
  double rate_;
};

// The example's sequence (network/example_sequence.h) with the hand-over
// of every step copied, the oracle's forward pass (testing/reference_rnn.h),
// the rule's Step and Adjust without a build.
template <class Rule>
double plain_train_example(C_RNN& net, Rule& rule, const CVector<double>& inputs,
                           const CVector<double>& targets) {
  const int R = net.n.size;
  C_RNNLayer* current = net.n[net.index];
  for (int t = 0; t < 5; ++t) {
    C_RNNLayer* next = net.n[(net.index + 1) % R];
    for (int a = 0; a < inputs.size; ++a) current->input[a] = inputs.v[a];
    current->input[current->input.size - 1] = t == 0 ? 0.9 : 0.1;
    rule.Step(net, t);
    reference_forward(*current, next->hidden);
    next->FillWeights(current);
    if (t < 4) {
      net.index = (net.index + 1) % R;
      current = next;
    }
  }
  for (int u = 0; u < targets.size; ++u) current->target[u] = targets.v[u];
  const int stop = current->target.size - 1;
  current->target[stop] = 0.1;
  double error = 0.0;
  for (int u = 0; u < current->output.size; ++u) {
    double d = current->target[u] - current->output[u];
    error = error + (0.5 * d) * d;
  }
  rule.Adjust(net);
  net.index = (net.index + 1) % R;
  return error;
}
