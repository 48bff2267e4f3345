// The sparse one-step approximation (letters as in network/rnn.h; its class
// in network/snap1.h). Each hidden-layer parameter leading into
// unit i keeps d = d hidden[i] / d parameter, for the current copy C from
// the copy before it, P:
//   d <- ((1 - y_i) y_i) ((P.hidden_hidden[i][i] d) + x),  y = C.hidden [H]
//   x = 1 (hidden_bias[i]), P.input[a] (input_hidden[a][i]),
//       P.hidden[b] (hidden_hidden[b][i])
// and the adjustment of D, the copy after the fifth step's S, u ascending:
//   D.parameter = ((eta delta_u) (S.hidden_output[i][u] d)) + D.parameter
// These are the full recursion's and adjustment's terms when every
// sensitivity of a unit other than i is zero: the sums over k then hold one
// term, the same bits.
#include "network/snap1.h"

#include "network/kernel_builds.h"
#include "network/kernel_support.h"
#include "network/output_layer.h"

namespace {

// row[i] = f[i] ((w[i] row[i]) + x) over one row of diagonals.
template <class Row, class Units>
RTRL_INLINE void carry_row(Row row, Units f, Units w, double x, int H) {
  row = row.Part(0, H);
  for (int i = 0; i < H; ++i) row[i] = f[i] * ((w[i] * row[i]) + x);
}

// The diagonals one step on: slope [H] the (1 - y_i) y_i of the step,
// self [H] P.hidden_hidden[i][i].
template <class Build>
RTRL_LOOP_KERNEL void snap1_carry(Snap1Rule& rule, C_RNNLayer& P, CVector<double>& slope,
                                  CVector<double>& self) {
  const int I = P.input.size;
  const int H = P.hidden.size;
  auto f = slope.Part(0, H);
  auto w = self.Part(0, H);
  carry_row(rule.bias_diagonal.Part(0, H), f, w, 1.0, H);
  for (int a = 0; a < I; ++a) carry_row(rule.input_diagonal[a], f, w, P.input[a], H);
  for (int b = 0; b < H; ++b) carry_row(rule.hidden_diagonal[b], f, w, P.hidden[b], H);
}

// dst[i] = (step (z[i] row[i])) + dst[i] over one row of parameters.
template <class Dst, class Row, class Units>
RTRL_INLINE void adjust_row(Dst dst, Row row, Units z, double step, int H) {
  dst = dst.Part(0, H);
  row = row.Part(0, H);
  for (int i = 0; i < H; ++i) dst[i] = (step * (z[i] * row[i])) + dst[i];
}

// The hidden layer's step into D, u ascending; column [H] is scratch for
// S.hidden_output[i][u] of one u.
template <class Build>
RTRL_LOOP_KERNEL void snap1_adjust_hidden_layer(Snap1Rule& rule, C_RNNLayer& D, C_RNNLayer& S,
                                                double eta, CVector<double>& column) {
  const int I = D.input.size;
  const int H = D.hidden.size;
  const int O = D.output.size;
  auto z = column.Part(0, H);
  for (int u = 0; u < O; ++u) {
    const double delta = output_delta(S, u);
    const double step = eta * delta;
    for (int i = 0; i < H; ++i) z[i] = S.hidden_output[i][u];
    adjust_row(D.hidden_bias.Part(0, H), rule.bias_diagonal.Part(0, H), z, step, H);
    for (int a = 0; a < I; ++a) adjust_row(D.input_hidden[a], rule.input_diagonal[a], z, step, H);
    for (int b = 0; b < H; ++b) adjust_row(D.hidden_hidden[b], rule.hidden_diagonal[b], z, step, H);
  }
}

}  // namespace

RTRL_RULE_KERNEL(snap1_carry,
                 (Snap1Rule & rule, C_RNNLayer& P, CVector<double>& slope, CVector<double>& self),
                 (rule, P, slope, self))
RTRL_RULE_KERNEL(snap1_adjust_hidden_layer,
                 (Snap1Rule & rule, C_RNNLayer& D, C_RNNLayer& S, double eta,
                  CVector<double>& column),
                 (rule, D, S, eta, column))

Snap1Rule::Snap1Rule(C_RNN& net, double rate) : rate_(rate) {
  C_RNNLayer& c = *net.n[0];
  const int I = c.input.size;
  const int H = c.hidden.size;
  bias_diagonal.Resize(H);
  input_diagonal.Resize(I, H);
  hidden_diagonal.Resize(H, H);
  slope_.Resize(H);
  self_.Resize(H);
  column_.Resize(H);
}

void Snap1Rule::Step(C_RNN& net, int, const KernelBuild& kernels) {
  const int R = net.n.size;
  C_RNNLayer& C = *net.n[net.index];
  C_RNNLayer& P = *net.n[(net.index + R - 1) % R];
  const int H = C.hidden.size;
  for (int i = 0; i < H; ++i) {
    const double y = C.hidden[i];
    slope_[i] = (1.0 - y) * y;
    self_[i] = P.hidden_hidden[i][i];
  }
  snap1_carry_of(kernels)(*this, P, slope_, self_);
}

void Snap1Rule::Adjust(C_RNN& net, const KernelBuild& kernels) {
  const int R = net.n.size;
  C_RNNLayer& S = *net.n[net.index];
  C_RNNLayer& D = *net.n[(net.index + 1) % R];
  adjust_output_layer(D, S, rate_);
  snap1_adjust_hidden_layer_of(kernels)(*this, D, S, rate_, column_);
}
