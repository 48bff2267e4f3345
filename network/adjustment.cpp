// Weight adjustment: one descent step on 1/2 sum_u (target_u - output_u)^2 of
// the final step, written into D, the copy after index (letters as in
// network/rnn.h). Every copy S but D contributes, newest first, with
// eta = 1, 0.25, 0.0625, ...
//   delta_u = (S.target[u] - S.output[u]) S.output[u] (1 - S.output[u])
// Output layer (pass 1):  D.param += (eta delta_u) x
//   D.output_bias[u]        with x = 1
//   D.input_output[a][u]    with x = S.input[a]
//   D.hidden_output[k][u]   with x = S.hidden[k]
// Hidden layer (pass 2):  D.param += (eta delta_u) s,  s = sum_k S.hidden_output[k][u] x[k]
//   D.hidden_bias[i]        with x[k] = S.bias_history[i][k]
//   D.input_hidden[a][i]    with x[k] = S.input_history[a][i][k]
//   D.hidden_hidden[b][i]   with x[k] = S.hidden_history[b][i][k]
// Each s takes its terms in ascending k, rounded to a double after each;
// each parameter takes its increments copy by copy, newest first, and within
// a copy in ascending u.
#include "network/kernel_support.h"
#include "network/rnn.h"

namespace {

// delta_u = (S.target[u] - S.output[u]) S.output[u] (1 - S.output[u])
RTRL_INLINE double output_delta(C_RNNLayer& S, int u) {
  return ((S.target[u] - S.output[u]) * S.output[u]) * (1.0 - S.output[u]);
}

// The largest number of outputs whose sums one pass over the rows keeps in
// registers.
constexpr int kOutputsAtOnce = 5;

// p += step[u] s[u] for u = 0 ... NU-1, in ascending u, lane by lane.
template <int NU>
RTRL_INLINE void add_increments(lanes4& p, const lanes4 (&s)[NU],
                                const double (&step)[kOutputsAtOnce]) {
  for (int u = 0; u < NU; ++u) {
    const lanes4 su = {step[u], step[u], step[u], step[u]};
    p = (su * s[u]) + p;
  }
}

// The element k ... k+3 of the four rows x[0] ... x[3], turned so that
// vector q holds element k + q of every row.
template <class Row>
RTRL_INLINE void turn4(lanes4 (&xk)[4], Row* x, int k) {
  lanes4 r0, r1, r2, r3;
  load4(r0, x[0].Part(k, 4), 0);
  load4(r1, x[1].Part(k, 4), 0);
  load4(r2, x[2].Part(k, 4), 0);
  load4(r3, x[3].Part(k, 4), 0);
  const lanes4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
  const lanes4 t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
  const lanes4 t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
  const lanes4 t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
  xk[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  xk[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  xk[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  xk[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Up to four hidden-layer parameters of D that lie side by side, each with
// its row of S's sensitivities, for NU outputs from u0 on:
//   param[t] += step[u] sum_k z[k][u] x[t][k]   for u = u0 ... u0+NU-1
//   z: S.hidden_output [H][O], x[t]: the sensitivities of S.hidden[k] to
//   parameter t [H] over k, param: n (1 to 4) parameters from p0 on in the
//   row dst of D; step[u] = eta delta_u.
// The four parameters are the four lanes: the rows are read four elements at
// a time and turned so that one vector holds element k of every row. Each sum
// takes its terms in ascending k, rounded after each; each parameter then
// takes its increments in ascending u. Lanes past n read row n-1 again and
// are not stored.
template <int NU, class Row, class Dst>
RTRL_INLINE void adjust_lanes(CMatrix& z, Row (&x)[4], Dst& dst, int p0, int n, int H, int u0,
                              const double (&step)[kOutputsAtOnce]) {
  for (int t = 0; t < 4; ++t) x[t] = x[t].Part(0, H);
  lanes4 s[NU];
  for (int u = 0; u < NU; ++u) s[u] = lanes4{0.0, 0.0, 0.0, 0.0};
  int k = 0;
  for (; k + 4 <= H; k += 4) {
    lanes4 xk[4];
    turn4(xk, x, k);
    for (int q = 0; q < 4; ++q) {
      auto zk = z[k + q].Part(u0, NU);
      for (int u = 0; u < NU; ++u) {
        const double w = zk[u];
        s[u] = lanes4{w, w, w, w} * xk[q] + s[u];
      }
    }
  }
  for (; k < H; ++k) {
    const lanes4 xk = {x[0][k], x[1][k], x[2][k], x[3][k]};
    auto zk = z[k].Part(u0, NU);
    for (int u = 0; u < NU; ++u) {
      const double w = zk[u];
      s[u] = lanes4{w, w, w, w} * xk + s[u];
    }
  }
  if (n == 4) {
    // Four parameters: read and written as one vector.
    auto d = dst.Part(p0, 4);
    lanes4 p;
    load4(p, d, 0);
    add_increments(p, s, step);
    store4(d, 0, p);
  } else {
    auto d = dst.Part(p0, n);
    double q[4] = {0.0, 0.0, 0.0, 0.0};
    for (int t = 0; t < n; ++t) q[t] = d[t];
    lanes4 p = {q[0], q[1], q[2], q[3]};
    add_increments(p, s, step);
    for (int t = 0; t < n; ++t) d[t] = p[t];
  }
}

// Eight hidden-layer parameters of D side by side, p0 ... p0+7 of the row
// dst, as two groups of four lanes, for NU outputs from u0 on; the same sums
// and the same order as adjust_lanes, the two groups sharing each broadcast
// element of z.
template <int NU, class Row, class Dst>
RTRL_INLINE void adjust_eight(CMatrix::view z, Row (&x)[8], Dst& dst, int p0, int H, int u0,
                              const double (&step)[kOutputsAtOnce]) {
  for (int t = 0; t < 8; ++t) x[t] = x[t].Part(0, H);
  lanes4 sa[NU], sb[NU];
  for (int u = 0; u < NU; ++u) sa[u] = sb[u] = lanes4{0.0, 0.0, 0.0, 0.0};
  CMatrix::view::columns zc = z.Rows(H).Columns(u0, NU);
  int k = 0;
  for (; k + 4 <= H; k += 4) {
    lanes4 xa[4], xb[4];
    turn4(xa, x, k);
    turn4(xb, x + 4, k);
    for (int q = 0; q < 4; ++q) {
      auto zk = zc[k + q];
      for (int u = 0; u < NU; ++u) {
        const double w = zk[u];
        const lanes4 wu = {w, w, w, w};
        sa[u] = wu * xa[q] + sa[u];
        sb[u] = wu * xb[q] + sb[u];
      }
    }
  }
  for (; k < H; ++k) {
    const lanes4 xa = {x[0][k], x[1][k], x[2][k], x[3][k]};
    const lanes4 xb = {x[4][k], x[5][k], x[6][k], x[7][k]};
    auto zk = zc[k];
    for (int u = 0; u < NU; ++u) {
      const double w = zk[u];
      const lanes4 wu = {w, w, w, w};
      sa[u] = wu * xa + sa[u];
      sb[u] = wu * xb + sb[u];
    }
  }
  auto d = dst.Part(p0, 8);
  lanes4 pa, pb;
  load4(pa, d, 0);
  load4(pb, d, 4);
  add_increments(pa, sa, step);
  add_increments(pb, sb, step);
  store4(d, 0, pa);
  store4(d, 4, pb);
}

// The parameters i = 0 ... H-1 of the row dst of D, eight at a time, then
// four at a time, with the rows of sensitivities row(0) ... row(H-1), for
// the outputs u0 ... u0+nu-1.
template <class RowOf, class Dst>
RTRL_INLINE void adjust_row(CMatrix& z, RowOf row, Dst&& dst, int H, int u0, int nu,
                            const double (&step)[kOutputsAtOnce]) {
  int p0 = 0;
  for (; p0 + 8 <= H; p0 += 8) {
    decltype(row(0)) x[8] = {row(p0),     row(p0 + 1), row(p0 + 2), row(p0 + 3),
                             row(p0 + 4), row(p0 + 5), row(p0 + 6), row(p0 + 7)};
    if (nu == kOutputsAtOnce)
      adjust_eight<kOutputsAtOnce>(z.View(), x, dst, p0, H, u0, step);
    else
      adjust_eight<1>(z.View(), x, dst, p0, H, u0, step);
  }
  for (; p0 < H; p0 += 4) {
    const int n = H - p0 < 4 ? H - p0 : 4;
    decltype(row(0)) x[4] = {row(p0), row(p0 + (n > 1)), row(p0 + (n > 2 ? 2 : n - 1)),
                             row(p0 + (n > 3 ? 3 : n - 1))};
    if (nu == kOutputsAtOnce)
      adjust_lanes<kOutputsAtOnce>(z, x, dst, p0, n, H, u0, step);
    else
      adjust_lanes<1>(z, x, dst, p0, n, H, u0, step);
  }
}

// Pass 2 for one contributing copy S: the hidden-layer parameters of D.
RTRL_INLINE void hidden_layer(C_RNNLayer& D, C_RNNLayer& S, int I, int H, int O, double eta) {
  CMatrix& z = S.hidden_output;
  for (int u0 = 0; u0 < O;) {
    const int nu = O - u0 < kOutputsAtOnce ? 1 : kOutputsAtOnce;
    double step[kOutputsAtOnce] = {};
    for (int u = 0; u < nu; ++u) step[u] = eta * output_delta(S, u0 + u);

    adjust_row(
        z, [&](int i) { return S.bias_history[i]; }, D.hidden_bias, H, u0, nu, step);
    for (int a = 0; a < I; ++a) {
      CTensor3::safe_accessor xa = S.input_history[a];
      adjust_row(
          z, [&](int i) { return xa[i]; }, D.input_hidden[a], H, u0, nu, step);
    }
    for (int b = 0; b < H; ++b) {
      CTensor3::safe_accessor xb = S.hidden_history[b];
      adjust_row(
          z, [&](int i) { return xb[i]; }, D.hidden_hidden[b], H, u0, nu, step);
    }
    u0 += nu;
  }
}

// Both passes for every contributing copy S, newest first; pass 2 takes the
// outputs five at a time (any left over one at a time) and, for them, eight
// neighbouring parameters of a row at once, then four.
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
      for (int k = 0; k < H; ++k)
        D.hidden_output[k][u] = ((eta * delta) * S.hidden[k]) + D.hidden_output[k][u];
    }

    // The program's network, its extent known to the compiler: the loops over
    // k and over the parameters run without a remainder to dispatch.
    if (H == 16)
      hidden_layer(D, S, I, 16, O, eta);
    else
      hidden_layer(D, S, I, H, O, eta);

    eta = 0.25 * eta;
  }
}

}  // namespace

void C_RNN::AdjustWeights() { adjust_weights(*this); }
