// The straightforward loops of the network's kernels, kept as the oracle that
// the fast kernels in network/ must match bit for bit. Each function does
// exactly what its fast counterpart does, element by element, with every sum
// taken in the order written here.
#pragma once

#include <functional>

#include "arrays/checked_array.h"
#include "network/rnn.h"

// Forward pass of one copy L into D, the next copy's hidden state
// (C_RNNLayer::Evaluate).
void reference_forward(C_RNNLayer& L, CVector<double>& D);

// Sensitivity recursion for the copy at net.index from the copy before it
// (C_RNN::ComputeHistoryTensor).
void reference_compute_history(C_RNN& net);

// Weight adjustment into the copy after net.index (C_RNN::AdjustWeights).
void reference_adjust_weights(C_RNN& net);

// The training step (C_RNN::Evaluate) built from the three functions above,
// in the same order; returns the example's error.
double reference_evaluate(C_RNN& net, const CVector<double>& inputs,
                          const CVector<double>& targets);

// Places in the sequence above where a test changes what the next part
// reads, for the learning rules that differ from the program's in what they
// keep: after the recursion of step t (0 to 4), with net.index at that
// step's copy, and just before the adjustment, with net.index at the fifth
// step's copy. An empty hook does nothing.
struct ReferenceHooks {
  std::function<void(C_RNN& net, int t)> after_recursion;
  std::function<void(C_RNN& net)> before_adjustment;
};

// The training step above with the hooks called in their places.
double reference_evaluate(C_RNN& net, const CVector<double>& inputs, const CVector<double>& targets,
                          const ReferenceHooks& hooks);
