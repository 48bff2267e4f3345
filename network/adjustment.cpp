#include "network/kernel_support.h"
#include "network/rnn.h"

namespace {

// delta_u = (S.target[u] - S.output[u]) S.output[u] (1 - S.output[u])
RTRL_INLINE double output_delta(C_RNNLayer& S, int u) {
  return ((S.target[u] - S.output[u]) * S.output[u]) * (1.0 - S.output[u]);
}

// NR hidden-layer parameters of D, each with its row of S's sensitivities:
//   *param[r] += (eta delta_u) sum_k z[k][u] x[r][k]   for u = 0 ... O-1
//   z: S.hidden_output [H][O], x[r]: the sensitivities of S.hidden[k] to the
//   parameter [H] over k, param[r]: the parameter in D.
// The sums of all u (four at a time) and of all NR rows advance together, k
// by k, in registers; each takes its terms in ascending k, rounded after
// each. Each parameter then takes its increments in ascending u.
template <int NR, class Row>
RTRL_INLINE void adjust_rows(C_RNNLayer& S, Row (&x)[NR], double* (&param)[NR], int H, int O,
                             double eta) {
  CMatrix& z = S.hidden_output;
  for (int r = 0; r < NR; ++r) x[r] = x[r].Part(0, H);
  int first = 0;
  for (; first + 4 <= O; first += 4) {
    lanes4 s[NR];
    for (int r = 0; r < NR; ++r) s[r] = lanes4{0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < H; ++k) {
      lanes4 zk;
      load4(zk, z[k].Part(first, 4), 0);
      for (int r = 0; r < NR; ++r) {
        const double xk = x[r][k];
        s[r] = zk * lanes4{xk, xk, xk, xk} + s[r];
      }
    }
    for (int t = 0; t < 4; ++t) {
      const double step = eta * output_delta(S, first + t);
      for (int r = 0; r < NR; ++r) *param[r] = (step * s[r][t]) + *param[r];
    }
  }
  for (int u = first; u < O; ++u) {
    double s[NR];
    for (int r = 0; r < NR; ++r) s[r] = 0.0;
    for (int k = 0; k < H; ++k) {
      const double zk = z[k][u];
      for (int r = 0; r < NR; ++r) s[r] = zk * x[r][k] + s[r];
    }
    const double step = eta * output_delta(S, u);
    for (int r = 0; r < NR; ++r) *param[r] = (step * s[r]) + *param[r];
  }
}

// Weight adjustment: one descent step on 1/2 sum_u (target_u - output_u)^2 of
// the final step, written into D, the copy after index. Every copy S but D
// contributes, newest first, with eta = 1, 0.25, 0.0625, ...
//   delta_u = (S.target[u] - S.output[u]) S.output[u] (1 - S.output[u])
// Output layer (pass 1):  D.param += (eta delta_u) x, x = 1, S.input[a], S.hidden[j]
// Hidden layer (pass 2):  D.param += (eta delta_u) s, s = sum_k S.hidden_output[k][u] * d S.hidden[k] / d param
//   D.hidden_bias[j]       with S.bias_history[j][k]
//   D.input_hidden[a][j]   with S.input_history[a][j][k]
//   D.hidden_hidden[j][k]  with S.hidden_history[j][k][m], summed over m
// Each s takes its terms in ascending k (m), rounded to a double after each;
// each parameter takes its increments copy by copy, newest first, and within
// a copy in ascending u. Pass 2 works parameter by parameter (a few at a
// time) with the sums of all u at once.
RTRL_KERNEL void adjust_weights(C_RNN& net) {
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
      const double delta = output_delta(S, u);
      D.output_bias[u] = (eta * delta) + D.output_bias[u];
      for (int a = 0; a < I; ++a)
        D.input_output[a][u] = ((eta * delta) * S.input[a]) + D.input_output[a][u];
      for (int j = 0; j < H; ++j)
        D.hidden_output[j][u] = ((eta * delta) * S.hidden[j]) + D.hidden_output[j][u];
    }

    for (int j = 0; j < H; ++j) {
      {
        CMatrix::safe_accessor x[1] = {S.bias_history[j]};
        double* param[1] = {&D.hidden_bias[j]};
        adjust_rows(S, x, param, H, O, eta);
      }
      int a = 0;
      for (; a + 4 <= I; a += 4) {
        CTensor3::safe_accessor2 x[4] = {S.input_history[a][j], S.input_history[a + 1][j],
                                         S.input_history[a + 2][j], S.input_history[a + 3][j]};
        double* param[4] = {&D.input_hidden[a][j], &D.input_hidden[a + 1][j],
                            &D.input_hidden[a + 2][j], &D.input_hidden[a + 3][j]};
        adjust_rows(S, x, param, H, O, eta);
      }
      for (; a < I; ++a) {
        CTensor3::safe_accessor2 x[1] = {S.input_history[a][j]};
        double* param[1] = {&D.input_hidden[a][j]};
        adjust_rows(S, x, param, H, O, eta);
      }
      auto hh = S.hidden_history[j];
      auto dj = D.hidden_hidden[j];
      int k = 0;
      for (; k + 4 <= H; k += 4) {
        CTensor3::safe_accessor2 x[4] = {hh[k], hh[k + 1], hh[k + 2], hh[k + 3]};
        double* param[4] = {&dj[k], &dj[k + 1], &dj[k + 2], &dj[k + 3]};
        adjust_rows(S, x, param, H, O, eta);
      }
      for (; k < H; ++k) {
        CTensor3::safe_accessor2 x[1] = {hh[k]};
        double* param[1] = {&dj[k]};
        adjust_rows(S, x, param, H, O, eta);
      }
    }

    eta = 0.25 * eta;
  }
}

}  // namespace

void C_RNN::AdjustWeights() { adjust_weights(*this); }
