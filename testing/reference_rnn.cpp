// The oracle: the network's kernels as plain loops, one element at a time,
// and the training step's sequence written out again over them. The
// sequence (which copy takes the inputs, the start flag and the targets, the
// recursion before the forward pass, the hand-over, the error, the
// adjustment, the ring position) is a copy of C_RNN::Evaluate kept on
// purpose, sharing only the containers' Fill and the hand-over FillWeights
// with it: an oracle independent of the code under test also catches a fault
// in that order, which an oracle running the network's own step would repeat.
#include "testing/reference_rnn.h"

// Forward pass (letters as in network/rnn.h). D = the next copy's hidden state:
//   D[j]      = sigmoid(hidden_bias[j] + sum_a input_hidden[a][j] input[a]
//                                      + sum_k hidden_hidden[k][j] hidden[k])
//   output[u] = sigmoid(output_bias[u] + sum_a input_output[a][u] input[a]
//                                      + sum_k hidden_output[k][u] hidden[k])
// Each sum runs in ascending a, then ascending k, held in its destination
// after every term.
void reference_forward(C_RNNLayer& L, CVector<double>& D) {
  const int I = L.input.size;
  const int H = L.hidden.size;
  const int O = L.output.size;
  for (int j = 0; j < D.size && j < H; ++j) {
    D[j] = L.hidden_bias[j];
    for (int a = 0; a < I; ++a) D[j] = D[j] + L.input_hidden[a][j] * L.input[a];
    for (int k = 0; k < H; ++k) D[j] = D[j] + L.hidden_hidden[k][j] * L.hidden[k];
    D[j] = sigmoid(D[j]);
  }
  for (int u = 0; u < O; ++u) {
    L.output[u] = L.output_bias[u];
    for (int a = 0; a < I; ++a) L.output[u] = L.output[u] + L.input_output[a][u] * L.input[a];
    for (int k = 0; k < H; ++k) L.output[u] = L.output[u] + L.hidden_output[k][u] * L.hidden[k];
    L.output[u] = sigmoid(L.output[u]);
  }
}

// Sensitivity recursion for the current copy C from the copy before it, P
// (letters as in network/rnn.h):
//   C.bias_history[i][j]      = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.bias_history[i][k]      + [i=j])
//   C.input_history[a][i][j]  = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.input_history[a][i][k]  + [i=j] P.input[a])
//   C.hidden_history[b][i][j] = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.hidden_history[b][i][k] + [i=j] P.hidden[b])
// with y_j = C.hidden[j]. Each sum takes its terms in ascending k, is rounded
// to a double after each term, and takes the direct term last.
void reference_compute_history(C_RNN& net) {
  const int R = net.n.size;
  C_RNNLayer& C = *net.n[net.index];
  C_RNNLayer& P = *net.n[(net.index + R - 1) % R];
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

// Weight adjustment: one descent step on 1/2 sum_u (target_u - output_u)^2 of
// the final step, written into D, the copy after index (letters as in
// network/rnn.h). Every copy S but D contributes, newest first, with
// eta = 1, 0.25, 0.0625, ...
//   delta_u = (S.target[u] - S.output[u]) S.output[u] (1 - S.output[u])
// Output layer (pass 1):  D.param += (eta delta_u) x,  x = 1, S.input[a], S.hidden[k]
// Hidden layer (pass 2):  D.param += (eta delta_u) s,  s = sum_k S.hidden_output[k][u] x[k]
//   D.hidden_bias[i]        with x[k] = S.bias_history[i][k]
//   D.input_hidden[a][i]    with x[k] = S.input_history[a][i][k]
//   D.hidden_hidden[b][i]   with x[k] = S.hidden_history[b][i][k]
// Each s takes its terms in ascending k, rounded to a double after each; each
// parameter takes its increments in ascending u (the parameters of one u are
// independent of each other, so the order among them changes no bit).
void reference_adjust_weights(C_RNN& net) {
  const int R = net.n.size;
  const int h = (net.index + 1) % R;
  C_RNNLayer& D = *net.n[h];
  const int O = D.output.size;
  const int I = D.input.size;
  const int H = D.hidden.size;

  double eta = 1.0;
  for (int g = net.index; g != h; g = (g + R - 1) % R) {
    C_RNNLayer& S = *net.n[g];

    for (int u = 0; u < O; ++u) {
      const double delta = ((S.target[u] - S.output[u]) * S.output[u]) * (1.0 - S.output[u]);
      D.output_bias[u] = (eta * delta) + D.output_bias[u];
      for (int a = 0; a < I; ++a)
        D.input_output[a][u] = ((eta * delta) * S.input[a]) + D.input_output[a][u];
      for (int k = 0; k < H; ++k)
        D.hidden_output[k][u] = ((eta * delta) * S.hidden[k]) + D.hidden_output[k][u];
    }

    for (int u = 0; u < O; ++u) {
      const double delta = ((S.target[u] - S.output[u]) * S.output[u]) * (1.0 - S.output[u]);
      for (int i = 0; i < H; ++i) {
        double s = 0.0;
        for (int k = 0; k < H; ++k) s = S.hidden_output[k][u] * S.bias_history[i][k] + s;
        D.hidden_bias[i] = ((eta * delta) * s) + D.hidden_bias[i];
      }

      for (int a = 0; a < I; ++a) {
        for (int i = 0; i < H; ++i) {
          double s = 0.0;
          for (int k = 0; k < H; ++k) s = S.hidden_output[k][u] * S.input_history[a][i][k] + s;
          D.input_hidden[a][i] = ((eta * delta) * s) + D.input_hidden[a][i];
        }
      }

      for (int b = 0; b < H; ++b) {
        for (int i = 0; i < H; ++i) {
          double s = 0.0;
          for (int k = 0; k < H; ++k) s = S.hidden_output[k][u] * S.hidden_history[b][i][k] + s;
          D.hidden_hidden[b][i] = ((eta * delta) * s) + D.hidden_hidden[b][i];
        }
      }
    }

    eta = 0.25 * eta;
  }
}

// The training step: five time steps on one example, then one adjustment.
// Each step runs the recursion before the forward pass, as the network does:
// in a ring of two the copy before the current one is also the next one,
// whose hidden state the forward pass overwrites.
double reference_evaluate(C_RNN& net, const CVector<double>& inputs,
                          const CVector<double>& targets) {
  return reference_evaluate(net, inputs, targets, ReferenceHooks{});
}

double reference_evaluate(C_RNN& net, const CVector<double>& inputs, const CVector<double>& targets,
                          const ReferenceHooks& hooks) {
  RTRL_CHECK(net.index >= 0 && net.index < net.n.size);
  const int R = net.n.size;
  const int start_flag = net.n[0]->input.size - 1;
  const int stop_unit = net.n[0]->target.size - 1;

  C_RNNLayer* current = net.n[net.index];
  for (int t = 0; t < 5; ++t) {
    C_RNNLayer* next = net.n[(net.index + 1) % R];
    current->input.Fill(inputs);
    current->input[start_flag] = t == 0 ? 0.9 : 0.1;
    reference_compute_history(net);
    if (hooks.after_recursion) hooks.after_recursion(net, t);
    reference_forward(*current, next->hidden);
    next->FillWeights(current);
    if (t < 4) {
      net.index = (net.index + 1) % R;
      current = next;
    }
  }

  current->target.Fill(targets);
  double error = 0.0;
  for (int u = 0; u < current->output.size - 1; ++u) {
    double d = current->target[u] - current->output[u];
    error = error + (0.5 * d) * d;
  }
  current->target[stop_unit] = 0.1;
  double d = 0.1 - current->output[stop_unit];
  error = error + (0.5 * d) * d;

  if (hooks.before_adjustment) hooks.before_adjustment(net);
  reference_adjust_weights(net);
  net.index = (net.index + 1) % R;
  return error;
}
