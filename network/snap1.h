// The snap1 learning rule: the sparse one-step approximation, the diagonal
// of the sensitivities alone; its formula is at the top of
// network/snap1.cpp. Cost H^2 a step.
#pragma once

#include "arrays/checked_array.h"
#include "network/kernel_builds.h"
#include "network/rnn.h"

// Each hidden-layer parameter keeps the sensitivity of the unit i it leads
// into, d hidden[i] / d parameter, and carries it forward alone.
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
