#include "network/rnn.h"

// Weight adjustment: one descent step on 1/2 sum_u (target_u - output_u)^2 of
// the final step, written into D, the copy after index. Every copy S but D
// contributes, newest first, with eta = 1, 0.25, 0.0625, ...
//   delta_u = (S.target[u] - S.output[u]) S.output[u] (1 - S.output[u])
// Output layer (pass 1):  D.param += (eta delta_u) x, x = 1, S.input[a], S.hidden[j]
// Hidden layer (pass 2):  D.param += (eta delta_u) s, s = sum_k S.hidden_output[k][u] * d S.hidden[k] / d param
// Each s takes its terms in ascending k (m), rounded to a double after each.
void C_RNN::AdjustWeights() {
  const int R = n.size;
  const int h = (index + 1) % R;
  C_RNNLayer& D = *n[h];
  const int O = D.output.size;
  const int I = D.input.size;
  const int H = D.hidden.size;

  double eta = 1.0;
  for (int g = index; g != h; g = (g + R - 1) % R) {
    C_RNNLayer& S = *n[g];

    for (int u = 0; u < O; ++u) {
      const double delta = ((S.target[u] - S.output[u]) * S.output[u]) * (1.0 - S.output[u]);
      D.output_bias[u] = (eta * delta) + D.output_bias[u];
      for (int a = 0; a < I; ++a)
        D.input_output[a][u] = ((eta * delta) * S.input[a]) + D.input_output[a][u];
      for (int j = 0; j < H; ++j)
        D.hidden_output[j][u] = ((eta * delta) * S.hidden[j]) + D.hidden_output[j][u];
    }

    for (int u = 0; u < O; ++u) {
      const double delta = ((S.target[u] - S.output[u]) * S.output[u]) * (1.0 - S.output[u]);
      for (int j = 0; j < H; ++j) {
        double s = 0.0;
        for (int k = 0; k < H; ++k) s = S.hidden_output[k][u] * S.bias_history[j][k] + s;
        D.hidden_bias[j] = ((eta * delta) * s) + D.hidden_bias[j];

        for (int a = 0; a < I; ++a) {
          s = 0.0;
          for (int k = 0; k < H; ++k) s = S.hidden_output[k][u] * S.input_history[a][j][k] + s;
          D.input_hidden[a][j] = ((eta * delta) * s) + D.input_hidden[a][j];
        }

        for (int k = 0; k < H; ++k) {
          s = 0.0;
          for (int m = 0; m < H; ++m) s = S.hidden_output[m][u] * S.hidden_history[j][k][m] + s;
          D.hidden_hidden[j][k] = ((eta * delta) * s) + D.hidden_hidden[j][k];
        }
      }
    }

    eta = 0.25 * eta;
  }
}
