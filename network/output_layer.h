// The output layer's share of a descent step, the same for the program's
// adjustment and for every learning rule (letters as in network/rnn.h): from
// a copy S, into the copy D that takes the step, at rate eta,
//   delta_u = (S.target[u] - S.output[u]) S.output[u] (1 - S.output[u])
//   D.output_bias[u]      += (eta delta_u)
//   D.input_output[a][u]  += (eta delta_u) S.input[a]
//   D.hidden_output[k][u] += (eta delta_u) S.hidden[k]
// u ascending. Inline, so that each build of a kernel that calls them has
// its own copy.
#pragma once

#include "network/kernel_support.h"
#include "network/rnn.h"

// delta_u of the copy S, which the hidden layer's step sends back too.
RTRL_INLINE double output_delta(C_RNNLayer& S, int u) {
  return ((S.target[u] - S.output[u]) * S.output[u]) * (1.0 - S.output[u]);
}

RTRL_INLINE void adjust_output_layer(C_RNNLayer& D, C_RNNLayer& S, double eta) {
  const int O = D.output.size;
  const int I = D.input.size;
  const int H = D.hidden.size;
  for (int u = 0; u < O; ++u) {
    const double delta = output_delta(S, u);
    D.output_bias[u] = (eta * delta) + D.output_bias[u];
    for (int a = 0; a < I; ++a)
      D.input_output[a][u] = ((eta * delta) * S.input[a]) + D.input_output[a][u];
    for (int k = 0; k < H; ++k)
      D.hidden_output[k][u] = ((eta * delta) * S.hidden[k]) + D.hidden_output[k][u];
  }
}
