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

// The outputs whose steps one pass over the parameters adds, at most.
constexpr int kOutputsAtOnce = 5;

// dst[i] = (step[u] (z[u][i] row[i])) + dst[i] over one row of parameters,
// for the NU outputs u of z and step in ascending u: each parameter takes
// its NU increments in one visit, in the order of NU passes of one output.
template <int NU, class Dst, class Row, class Z>
RTRL_INLINE void adjust_row(Dst dst, Row row, Z z, int u0, const double (&step)[kOutputsAtOnce],
                            int H) {
  dst = dst.Part(0, H);
  row = row.Part(0, H);
  auto z0 = z.Part((u0 + 0) * H, H);
  auto z1 = z.Part((u0 + (NU > 1 ? 1 : 0)) * H, H);
  auto z2 = z.Part((u0 + (NU > 2 ? 2 : 0)) * H, H);
  auto z3 = z.Part((u0 + (NU > 3 ? 3 : 0)) * H, H);
  auto z4 = z.Part((u0 + (NU > 4 ? 4 : 0)) * H, H);
  for (int i = 0; i < H; ++i) {
    const double d = row[i];
    double p = (step[0] * (z0[i] * d)) + dst[i];
    if (NU > 1) p = (step[1] * (z1[i] * d)) + p;
    if (NU > 2) p = (step[2] * (z2[i] * d)) + p;
    if (NU > 3) p = (step[3] * (z3[i] * d)) + p;
    if (NU > 4) p = (step[4] * (z4[i] * d)) + p;
    dst[i] = p;
  }
}

// One pass over D's hidden-layer parameters for the NU outputs from u0 on.
template <int NU, class Z>
RTRL_INLINE void adjust_pass(Snap1Rule& rule, C_RNNLayer& D, Z z, int u0,
                             const double (&step)[kOutputsAtOnce]) {
  const int I = D.input.size;
  const int H = D.hidden.size;
  adjust_row<NU>(D.hidden_bias.Part(0, H), rule.bias_diagonal.Part(0, H), z, u0, step, H);
  for (int a = 0; a < I; ++a)
    adjust_row<NU>(D.input_hidden[a], rule.input_diagonal[a], z, u0, step, H);
  for (int b = 0; b < H; ++b)
    adjust_row<NU>(D.hidden_hidden[b], rule.hidden_diagonal[b], z, u0, step, H);
}

// The hidden layer's step into D, u ascending, five outputs to a pass over
// the parameters; column [O H] is scratch for S.hidden_output[i][u] at
// u H + i.
template <class Build>
RTRL_LOOP_KERNEL void snap1_adjust_hidden_layer(Snap1Rule& rule, C_RNNLayer& D, C_RNNLayer& S,
                                                double eta, CVector<double>& column) {
  const int H = D.hidden.size;
  const int O = D.output.size;
  auto z = column.Part(0, O * H);
  for (int u = 0; u < O; ++u) {
    auto zu = z.Part(u * H, H);
    for (int i = 0; i < H; ++i) zu[i] = S.hidden_output[i][u];
  }
  for (int u0 = 0; u0 < O; u0 += kOutputsAtOnce) {
    const int nu = O - u0 < kOutputsAtOnce ? O - u0 : kOutputsAtOnce;
    double step[kOutputsAtOnce] = {};
    for (int u = 0; u < nu; ++u) step[u] = eta * output_delta(S, u0 + u);
    switch (nu) {
      case 1: adjust_pass<1>(rule, D, z, u0, step); break;
      case 2: adjust_pass<2>(rule, D, z, u0, step); break;
      case 3: adjust_pass<3>(rule, D, z, u0, step); break;
      case 4: adjust_pass<4>(rule, D, z, u0, step); break;
      default: adjust_pass<5>(rule, D, z, u0, step); break;
    }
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
  column_.Resize(c.output.size * H);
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
