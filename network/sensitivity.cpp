#include "network/rnn.h"

// Sensitivity recursion of real-time recurrent learning, for the current
// copy C from the copy before it, P:
//   C.bias_history[i][j]      = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.bias_history[i][k]      + [i=j])
//   C.input_history[a][i][j]  = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.input_history[a][i][k]  + [i=j] P.input[a])
//   C.hidden_history[b][i][j] = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.hidden_history[b][i][k] + [i=j] P.hidden[b])
// with y_j = C.hidden[j]. Each sum takes its terms in ascending k, is rounded
// to a double after each term, and takes the direct term last.
void C_RNN::ComputeHistoryTensor() {
  const int R = n.size;
  C_RNNLayer& C = *n[index];
  C_RNNLayer& P = *n[(index + R - 1) % R];
  const int H = C.hidden.size;
  const int I = C.input.size;

  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < H; ++j) {
      const double y = C.hidden[j];
      const double slope = (1.0 - y) * y;

      double s = 0.0;
      for (int k = 0; k < H; ++k) s = P.hidden_hidden[k][j] * P.bias_history[i][k] + s;
      if (i == j) s = s + 1.0;
      C.bias_history[i][j] = slope * s;

      for (int a = 0; a < I; ++a) {
        s = 0.0;
        for (int k = 0; k < H; ++k) s = P.hidden_hidden[k][j] * P.input_history[a][i][k] + s;
        if (i == j) s = s + P.input[a];
        C.input_history[a][i][j] = slope * s;
      }

      for (int b = 0; b < H; ++b) {
        s = 0.0;
        for (int k = 0; k < H; ++k) s = P.hidden_hidden[k][j] * P.hidden_history[b][i][k] + s;
        if (i == j) s = s + P.hidden[b];
        C.hidden_history[b][i][j] = slope * s;
      }
    }
  }
}
