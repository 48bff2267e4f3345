// The uoro learning rule: the sensitivities as one outer product h~ t~, an
// unbiased estimate kept up with random signs; its formula is at the top of
// network/uoro.cpp. Cost H^2 a step.
#pragma once

#include <cstdint>

#include "arrays/checked_array.h"
#include "network/kernel_builds.h"
#include "network/random_source.h"
#include "network/rnn.h"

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

// The seed of uoro's signs for a run of the given seed: its bits exclusive-or
// 0x9e3779b9, so that the signs come from a stream apart from the run's
// examples, and the examples are the same whatever the rule.
std::uint32_t uoro_sign_seed(std::uint32_t seed);
