// The straightforward loops of the network's kernels, kept as the oracle that
// the fast kernels in network/ must match bit for bit. Each function does
// exactly what its fast counterpart does, element by element, with every sum
// taken in the order written here.
#pragma once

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
