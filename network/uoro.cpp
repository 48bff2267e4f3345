// The unbiased rank-one estimate (letters as in network/rnn.h; its class in
// network/uoro.h). The sensitivities d hidden[j] / d theta are
// carried as h~[j] t~[theta]; each step, for the current copy C from the
// copy before it, P:
//   f[j]       = (1 - y_j) y_j,  y = C.hidden [H]
//   (F_h h~)[j] = f[j] sum_k P.hidden_hidden[k][j] h~[k]          ascending k
//   (v F_t)[theta] = (v_i f[i]) x,  theta leading into i with direct term
//                x = 1, P.input[a] or P.hidden[b]
//   r0 = sqrt((|t~| + e) / (|F_h h~| + e)),  r1 = sqrt((|v F_t| + e) / (|v| + e))
//   h~[j]     <- (r0 (F_h h~)[j]) + (r1 v_j)
//   t~[theta] <- (t~[theta] / r0) + ((v F_t)[theta] / r1)
// e = 1e-7; |z| = sqrt of the squares summed in ascending order, the
// parameters hidden_bias[i], input_hidden[a][i], hidden_hidden[b][i] row by
// row. The adjustment of D, the copy after the fifth step's S:
//   c = sum_u (eta delta_u) (sum_k S.hidden_output[k][u] h~[k])   ascending u, k
//   D.parameter = (c t~[parameter]) + D.parameter
// The signs v_j come from a random source of their own, one draw per hidden
// unit in ascending j: +1 when the draw is 2^30 or more, else -1.
// Cost: a few passes over the parameters a step.
#include "network/uoro.h"

#include <cmath>

#include "network/kernel_builds.h"
#include "network/kernel_support.h"
#include "network/output_layer.h"

namespace {

constexpr double kNormFloor = 1e-7;

// sum of the squares of one row, added to s in ascending order.
template <class Row>
RTRL_INLINE double add_squares(double s, Row row, int H) {
  row = row.Part(0, H);
  for (int i = 0; i < H; ++i) s = (row[i] * row[i]) + s;
  return s;
}

// Both sums of one row of parameters at once, each added in ascending
// order to its own running sum: tt the squares of the factors, vf those of
// (g[i] x). Two chains of additions that do not wait on each other, in the
// time of one.
template <class Row, class Units>
RTRL_INLINE void add_both_squares(double& tt, double& vf, Row row, Units g, double x, int H) {
  row = row.Part(0, H);
  double t = tt, v = vf;
  for (int i = 0; i < H; ++i) {
    t = (row[i] * row[i]) + t;
    const double d = g[i] * x;
    v = (d * d) + v;
  }
  tt = t;
  vf = v;
}

// row[i] = (row[i] / r0) + ((g[i] x) / r1) over one row of factors.
template <class Row, class Units>
RTRL_INLINE void update_row(Row row, Units g, double x, double r0, double r1, int H) {
  row = row.Part(0, H);
  for (int i = 0; i < H; ++i) row[i] = (row[i] / r0) + ((g[i] * x) / r1);
}

// F_h h~ from the old h~, then the parameters' factors and their norms:
// g[i] = v_i f[i]. v: the signs [H]; pushed [H] takes F_h h~.
template <class Build>
RTRL_LOOP_KERNEL void uoro_update_factors(UoroRule& rule, C_RNNLayer& P, CVector<double>& g,
                                          CVector<double>& v, CVector<double>& pushed) {
  const int I = P.input.size;
  const int H = P.hidden.size;
  auto gv = g.Part(0, H);
  auto vs = v.Part(0, H);

  // The norms' sums, each one chain of additions, and beside the rows of
  // the hidden weights' factors the sums of F_h h~ (all units advancing
  // together, k by k, from 0 in ascending k), so that the one goes on while
  // the other waits on its additions. Then F_h h~ times f[j], which
  // v_j g[j] gives back to the bit (v_j is 1 or -1, and a product by either
  // is exact).
  auto pv = pushed.Part(0, H);
  for (int j = 0; j < H; ++j) pv[j] = 0.0;
  double tt = 0.0, vf = 0.0;
  add_both_squares(tt, vf, rule.bias_factor.Part(0, H), gv, 1.0, H);
  for (int a = 0; a < I; ++a) add_both_squares(tt, vf, rule.input_factor[a], gv, P.input[a], H);
  for (int k = 0; k < H; ++k) {
    add_both_squares(tt, vf, rule.recurrent_factor[k], gv, P.hidden[k], H);
    const double x = rule.hidden_factor[k];
    auto w = P.hidden_hidden[k].Part(0, H);
    for (int j = 0; j < H; ++j) pv[j] = (w[j] * x) + pv[j];
  }
  for (int j = 0; j < H; ++j) pv[j] = (vs[j] * gv[j]) * pv[j];

  double fh = add_squares(0.0, pushed.Part(0, H), H);
  double vv = 0.0;
  for (int j = 0; j < H; ++j) vv = (vs[j] * vs[j]) + vv;

  const double r0 = std::sqrt((std::sqrt(tt) + kNormFloor) / (std::sqrt(fh) + kNormFloor));
  const double r1 = std::sqrt((std::sqrt(vf) + kNormFloor) / (std::sqrt(vv) + kNormFloor));

  auto h = rule.hidden_factor.Part(0, H);
  for (int j = 0; j < H; ++j) h[j] = (r0 * pv[j]) + (r1 * vs[j]);
  update_row(rule.bias_factor.Part(0, H), gv, 1.0, r0, r1, H);
  for (int a = 0; a < I; ++a) update_row(rule.input_factor[a], gv, P.input[a], r0, r1, H);
  for (int b = 0; b < H; ++b) update_row(rule.recurrent_factor[b], gv, P.hidden[b], r0, r1, H);
}

// dst[i] = (c row[i]) + dst[i] over one row of parameters.
template <class Dst, class Row>
RTRL_INLINE void adjust_row(Dst dst, Row row, double c, int H) {
  dst = dst.Part(0, H);
  row = row.Part(0, H);
  for (int i = 0; i < H; ++i) dst[i] = (c * row[i]) + dst[i];
}

// The hidden layer's step into D: c times each parameter's factor.
template <class Build>
RTRL_LOOP_KERNEL void uoro_adjust_hidden_layer(UoroRule& rule, C_RNNLayer& D, double c) {
  const int I = D.input.size;
  const int H = D.hidden.size;
  adjust_row(D.hidden_bias.Part(0, H), rule.bias_factor.Part(0, H), c, H);
  for (int a = 0; a < I; ++a) adjust_row(D.input_hidden[a], rule.input_factor[a], c, H);
  for (int b = 0; b < H; ++b) adjust_row(D.hidden_hidden[b], rule.recurrent_factor[b], c, H);
}

}  // namespace

RTRL_RULE_KERNEL(uoro_update_factors,
                 (UoroRule & rule, C_RNNLayer& P, CVector<double>& g, CVector<double>& v,
                  CVector<double>& pushed),
                 (rule, P, g, v, pushed))
RTRL_RULE_KERNEL(uoro_adjust_hidden_layer, (UoroRule & rule, C_RNNLayer& D, double c), (rule, D, c))

UoroRule::UoroRule(C_RNN& net, double rate, std::uint32_t sign_seed)
    : signs(sign_seed), rate_(rate) {
  C_RNNLayer& c = *net.n[0];
  const int I = c.input.size;
  const int H = c.hidden.size;
  hidden_factor.Resize(H);
  bias_factor.Resize(H);
  input_factor.Resize(I, H);
  recurrent_factor.Resize(H, H);
  slope_.Resize(H);
  sign_.Resize(H);
  pushed_.Resize(H);
}

void UoroRule::Step(C_RNN& net, int, const KernelBuild& kernels) {
  const int R = net.n.size;
  C_RNNLayer& C = *net.n[net.index];
  C_RNNLayer& P = *net.n[(net.index + R - 1) % R];
  const int H = C.hidden.size;
  for (int j = 0; j < H; ++j) {
    const double y = C.hidden[j];
    slope_[j] = (1.0 - y) * y;
  }
  // The signs, then g[j] = v_j f[j] in slope_; the kernel finds F_h h~
  // with the old h~.
  for (int j = 0; j < H; ++j) sign_[j] = signs.Next() >= (1 << 30) ? 1.0 : -1.0;
  for (int j = 0; j < H; ++j) slope_[j] = sign_[j] * slope_[j];
  uoro_update_factors_of(kernels)(*this, P, slope_, sign_, pushed_);
}

void UoroRule::Adjust(C_RNN& net, const KernelBuild& kernels) {
  const int R = net.n.size;
  C_RNNLayer& S = *net.n[net.index];
  C_RNNLayer& D = *net.n[(net.index + 1) % R];
  const int H = S.hidden.size;
  const int O = S.output.size;
  adjust_output_layer(D, S, rate_);
  double c = 0.0;
  for (int u = 0; u < O; ++u) {
    const double delta = output_delta(S, u);
    double s = 0.0;
    for (int k = 0; k < H; ++k) s = (S.hidden_output[k][u] * hidden_factor[k]) + s;
    c = ((rate_ * delta) * s) + c;
  }
  uoro_adjust_hidden_layer_of(kernels)(*this, D, c);
}

std::uint32_t uoro_sign_seed(std::uint32_t seed) { return seed ^ 0x9e3779b9u; }
