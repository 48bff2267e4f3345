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
#include <type_traits>
#include <utility>

#include "network/kernel_builds.h"
#include "network/kernel_support.h"
#include "network/output_layer.h"
#include "network/rnn.h"
#include "network/thread_team.h"

namespace {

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
// and the same order as adjust_lanes.
template <int NU, class Row, class Dst>
RTRL_INLINE void adjust_eight(CMatrix::view z, Row (&x)[8], Dst& dst, int p0, int H, int u0,
                              const double (&step)[kOutputsAtOnce]) {
  for (int t = 0; t < 8; ++t) x[t] = x[t].Part(0, H);
  lanes4 sa[NU], sb[NU];
  for (int u = 0; u < NU; ++u) sa[u] = sb[u] = lanes4{0.0, 0.0, 0.0, 0.0};
  CMatrix::view::columns zc = z.Rows(H).Columns(u0, NU);
  // Within four k, the first group, then the second: 2 NU sums, four turned
  // vectors and a broadcast are live, which the 16 registers of AVX2 hold.
  int k = 0;
  for (; k + 4 <= H; k += 4) {
    lanes4 xk[4];
    turn4(xk, x, k);
    for (int q = 0; q < 4; ++q) {
      auto zk = zc[k + q];
      for (int u = 0; u < NU; ++u) {
        const double w = zk[u];
        sa[u] = lanes4{w, w, w, w} * xk[q] + sa[u];
      }
    }
    turn4(xk, x + 4, k);
    for (int q = 0; q < 4; ++q) {
      auto zk = zc[k + q];
      for (int u = 0; u < NU; ++u) {
        const double w = zk[u];
        sb[u] = lanes4{w, w, w, w} * xk[q] + sb[u];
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

// The parameters i = 0 ... H-1 of the row dst of D, eight at a time (when
// Eight), then four at a time, with the rows of sensitivities row(0) ...
// row(H-1), for the outputs u0 ... u0+nu-1.
template <bool Eight, class RowOf, class Dst>
RTRL_INLINE void adjust_row(CMatrix& z, RowOf row, Dst&& dst, int H, int u0, int nu,
                            const double (&step)[kOutputsAtOnce]) {
  int p0 = 0;
  for (; Eight && p0 + 8 <= H; p0 += 8) {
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

// ---- The program's network in vectors of eight lanes (AVX-512). ----

// The elements k ... k+3 of the eight rows x[0] ... x[7], turned so that
// vector q holds element k + q of every row: rows a and a + 4 share a
// vector, one in each half, and each half turns as four lanes do.
template <class Row>
RTRL_INLINE void turn8x4(lanes8 (&xk)[4], Row* x, int k) {
  lanes8 v[4];
  for (int a = 0; a < 4; ++a) {
    lanes4 lo, hi;
    load4(lo, x[a].Part(k, 4), 0);
    load4(hi, x[a + 4].Part(k, 4), 0);
    v[a] = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
  }
  const lanes8 t0 = __builtin_shufflevector(v[0], v[1], 0, 8, 2, 10, 4, 12, 6, 14);
  const lanes8 t1 = __builtin_shufflevector(v[0], v[1], 1, 9, 3, 11, 5, 13, 7, 15);
  const lanes8 t2 = __builtin_shufflevector(v[2], v[3], 0, 8, 2, 10, 4, 12, 6, 14);
  const lanes8 t3 = __builtin_shufflevector(v[2], v[3], 1, 9, 3, 11, 5, 13, 7, 15);
  xk[0] = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  xk[1] = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  xk[2] = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  xk[3] = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// ---- Any network, the outputs in the lanes (AVX-512). ----
// Past the program's 16 units the sums of a parameter take one vector, its
// outputs u0 ... u0+7 in the lanes: each row of sensitivities is read once,
// in order, element by element, and z is turned once for the copy, where
// the lanes of parameters above would turn the rows four elements at a time.

// The rows row(p0) ... row(p0+N-1), each cut to its H elements.
template <class Row, int N>
struct ParamRows {
  Row row[N];
};
template <class RowOf, int... Ts>
RTRL_INLINE auto param_rows(RowOf row, int p0, int H, std::integer_sequence<int, Ts...>)
    -> ParamRows<decltype(row(0)), sizeof...(Ts)> {
  return {{row(p0 + Ts).Part(0, H)...}};
}

// The most hidden units whose turned z the stack holds (H vectors of
// eight); a larger network takes the parameters in the lanes of four
// (adjust_row).
constexpr int kTurnedUnits = 256;

// zt[k] = z[k][u0 ... u0+nu-1], +0.0 in the lanes from nu on:
//   z: S.hidden_output [H][O], nu (1 to 8) outputs from u0 on.
RTRL_INLINE void turn_outputs(lanes8* zt, CMatrix& z, int H, int u0, int nu) {
  CMatrix::view::columns zc = z.View().Rows(H).Columns(u0, nu);
  for (int k = 0; k < H; ++k) {
    auto zk = zc[k];
    lanes8 v = {};
    for (int u = 0; u < nu; ++u) v[u] = zk[u];
    zt[k] = v;
  }
}

// The eight vectors s[0] ... s[7] turned: t[u][r] = s[r][u].
RTRL_INLINE void turn8x8(lanes8 (&t)[8], const lanes8 (&s)[8]) {
  lanes8 a[8], q[8];
  for (int r = 0; r < 8; r += 2) {
    a[r] = __builtin_shufflevector(s[r], s[r + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    a[r + 1] = __builtin_shufflevector(s[r], s[r + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  for (int h = 0; h < 8; h += 4) {
    q[h] = __builtin_shufflevector(a[h], a[h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    q[h + 1] = __builtin_shufflevector(a[h + 1], a[h + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    q[h + 2] = __builtin_shufflevector(a[h], a[h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    q[h + 3] = __builtin_shufflevector(a[h + 1], a[h + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int u = 0; u < 4; ++u) {
    t[u] = __builtin_shufflevector(q[u], q[u + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    t[u + 4] = __builtin_shufflevector(q[u], q[u + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// N hidden-layer parameters p0 ... p0+N-1 of the row dst of D, for the nu
// outputs from u0 on:
//   s[r][u]    = sum_k z[k][u0 + u] x[r][k]     (lane u of vector r)
//   param[r]  += step[u] s[r][u]                 for u = 0 ... nu-1
//   zt: z turned (turn_outputs) [H], x[r] = row(p0 + r): the sensitivities
//   of S.hidden[k] to parameter p0 + r [H]; step[u] = eta delta_(u0+u).
// The N sums advance together, k by k, each taking its terms in ascending
// k, rounded after each; each parameter then takes its increments in
// ascending u. Eight parameters turn their sums into vectors of eight
// parameters and are read and written as one vector; fewer, one by one.
template <int N, class RowOf, class Dst>
RTRL_INLINE void adjust_outputs_in_lanes(const lanes8* zt, RowOf row, Dst& dst, int p0, int H,
                                         int nu, const double (&step)[8]) {
  auto x = param_rows(row, p0, H, std::make_integer_sequence<int, N>{});
  lanes8 s[N];
#pragma GCC unroll 8
  for (int r = 0; r < N; ++r) s[r] = lanes8{};
  for (int k = 0; k < H; ++k) {
    const lanes8 zk = zt[k];
#pragma GCC unroll 8
    for (int r = 0; r < N; ++r) s[r] = zk * x.row[r][k] + s[r];
  }
  if constexpr (N == 8) {
    lanes8 t[8];
    turn8x8(t, s);
    auto d = dst.Part(p0, 8);
    lanes8 p;
    load8(p, d, 0);
#pragma GCC unroll 8
    for (int u = 0; u < 8; ++u)
      if (u < nu) p = (t[u] * step[u]) + p;
    store8(d, 0, p);
  } else {
    auto d = dst.Part(p0, N);
    for (int r = 0; r < N; ++r) {
      double q = d[r];
      for (int u = 0; u < nu; ++u) q = (s[r][u] * step[u]) + q;
      d[r] = q;
    }
  }
}

// The parameters i = 0 ... H-1 of the row dst of D, eight at a time, then
// one at a time, for the nu outputs from u0 on.
template <class RowOf, class Dst>
RTRL_INLINE void adjust_row_outputs(const lanes8* zt, RowOf row, Dst&& dst, int H, int nu,
                                    const double (&step)[8]) {
  int p0 = 0;
  for (; p0 + 8 <= H; p0 += 8) adjust_outputs_in_lanes<8>(zt, row, dst, p0, H, nu, step);
  for (; p0 < H; ++p0) adjust_outputs_in_lanes<1>(zt, row, dst, p0, H, nu, step);
}

// Pass 2 for one contributing copy S: the hidden-layer parameters of D of
// the members m0 ... m1-1, eight outputs at a time (adjust_row_outputs).
RTRL_INLINE void hidden_layer_outputs(C_RNNLayer& D, C_RNNLayer& S, int I, int H, int O, double eta,
                                      int m0, int m1) {
  lanes8 zt[kTurnedUnits];
  for (int u0 = 0; u0 < O; u0 += 8) {
    const int nu = O - u0 < 8 ? O - u0 : 8;
    turn_outputs(zt, S.hidden_output, H, u0, nu);
    double step[8] = {};
    for (int u = 0; u < nu; ++u) step[u] = eta * output_delta(S, u0 + u);

    int m = m0;
    if (m == 0 && m < m1) {
      adjust_row_outputs(
          zt, [&](int i) { return S.bias_history[i]; }, D.hidden_bias, H, nu, step);
      ++m;
    }
    for (; m < m1 && m - 1 < I; ++m) {
      CTensor3::safe_accessor xa = S.input_history[m - 1];
      adjust_row_outputs(
          zt, [&](int i) { return xa[i]; }, D.input_hidden[m - 1], H, nu, step);
    }
    for (; m < m1; ++m) {
      CTensor3::safe_accessor xb = S.hidden_history[m - 1 - I];
      adjust_row_outputs(
          zt, [&](int i) { return xb[i]; }, D.hidden_hidden[m - 1 - I], H, nu, step);
    }
  }
}

// The 16 parameters of the row dst of D in two groups of eight lanes, for
// the five outputs:
//   param[i] += step[u] sum_k z[k][u] x[i][k]   for u = 0 ... 4
//   z: S.hidden_output [16][5], x[i] = row(i): the sensitivities of
//   S.hidden[k] to parameter i [16] over k; step[u] = eta delta_u.
// Each sum takes its terms in ascending k, rounded after each; each parameter
// then takes its increments in ascending u. Both groups advance together,
// four k at a time, and within them output by output: each broadcast element
// of z serves both groups and is then done with, so that ten sums, eight
// turned vectors and a few broadcasts are live, within the 32 registers.
// Taken k by k instead, the compiler holds the 20 broadcasts of the four k
// at once and keeps some of the sums on the stack.
template <class RowOf, class Dst>
RTRL_INLINE void adjust_row16(CMatrix::view::columns z, RowOf row, Dst&& dst,
                              const double (&step)[kOutputsAtOnce]) {
  decltype(row(0)) x[16] = {row(0), row(1), row(2),  row(3),  row(4),  row(5),  row(6),  row(7),
                            row(8), row(9), row(10), row(11), row(12), row(13), row(14), row(15)};
  for (int t = 0; t < 16; ++t) x[t] = x[t].Part(0, 16);
  lanes8 sa[kOutputsAtOnce], sb[kOutputsAtOnce];
  for (int u = 0; u < kOutputsAtOnce; ++u) sa[u] = sb[u] = lanes8{};
  for (int k = 0; k < 16; k += 4) {
    lanes8 xa[4], xb[4];
    turn8x4(xa, x, k);
    turn8x4(xb, x + 8, k);
    for (int u = 0; u < kOutputsAtOnce; ++u) {
      // sa[u] and sb[u] take the terms k ... k+3, in ascending k.
      for (int q = 0; q < 4; ++q) {
        const double w = z[k + q][u];  // in every lane
        sa[u] = xa[q] * w + sa[u];
        sb[u] = xb[q] * w + sb[u];
      }
    }
  }
  auto d = dst.Part(0, 16);
  lanes8 pa, pb;
  load8(pa, d, 0);
  load8(pb, d, 8);
  for (int u = 0; u < kOutputsAtOnce; ++u) {
    const double w = step[u];
    pa = (sa[u] * w) + pa;
    pb = (sb[u] * w) + pb;
  }
  store8(d, 0, pa);
  store8(d, 8, pb);
}

// Pass 2 for one contributing copy S of the program's network (16 hidden
// units, five outputs): the hidden-layer parameters of D, row by row, of the
// members m0 ... m1-1 (numbered as in network/kernel_builds.h).
RTRL_INLINE void hidden_layer16(C_RNNLayer& D, C_RNNLayer& S, int I, double eta, int m0, int m1) {
  CMatrix::view::columns z = S.hidden_output.View().Rows(16).Columns(0, kOutputsAtOnce);
  double step[kOutputsAtOnce];
  for (int u = 0; u < kOutputsAtOnce; ++u) step[u] = eta * output_delta(S, u);
  int m = m0;
  if (m == 0 && m < m1) {
    CMatrix::view xh = S.bias_history.View();
    adjust_row16(
        z, [&](int i) { return xh[i]; }, D.hidden_bias, step);
    ++m;
  }
  // The input members a = m - 1, then the hidden members b = m - 1 - I,
  // through one copy of the code.
  for (; m < m1; ++m) {
    const bool in = m - 1 < I;
    const int g = in ? m - 1 : m - 1 - I;
    CTensor3::safe_accessor x = in ? S.input_history[g] : S.hidden_history[g];
    CMatrix& dm = in ? D.input_hidden : D.hidden_hidden;
    adjust_row16(
        z, [&](int i) { return x[i]; }, dm[g], step);
  }
}

// Pass 2 for one contributing copy S: the hidden-layer parameters of D of
// the members m0 ... m1-1, row by row (adjust_row).
template <bool Eight>
RTRL_INLINE void hidden_layer(C_RNNLayer& D, C_RNNLayer& S, int I, int H, int O, double eta, int m0,
                              int m1) {
  CMatrix& z = S.hidden_output;
  for (int u0 = 0; u0 < O;) {
    const int nu = O - u0 < kOutputsAtOnce ? 1 : kOutputsAtOnce;
    double step[kOutputsAtOnce] = {};
    for (int u = 0; u < nu; ++u) step[u] = eta * output_delta(S, u0 + u);

    int m = m0;
    if (m == 0 && m < m1) {
      adjust_row<Eight>(
          z, [&](int i) { return S.bias_history[i]; }, D.hidden_bias, H, u0, nu, step);
      ++m;
    }
    for (; m < m1 && m - 1 < I; ++m) {
      CTensor3::safe_accessor xa = S.input_history[m - 1];
      adjust_row<Eight>(
          z, [&](int i) { return xa[i]; }, D.input_hidden[m - 1], H, u0, nu, step);
    }
    for (; m < m1; ++m) {
      CTensor3::safe_accessor xb = S.hidden_history[m - 1 - I];
      adjust_row<Eight>(
          z, [&](int i) { return xb[i]; }, D.hidden_hidden[m - 1 - I], H, u0, nu, step);
    }
    u0 += nu;
  }
}

// Both passes for every contributing copy S, newest first; pass 2 takes the
// outputs five at a time (any left over one at a time) and, for them, eight
// neighbouring parameters of a row at once, then four; in the AVX-512 build
// past 16 units (up to kTurnedUnits), eight outputs at a time in the lanes
// of one vector for each parameter (hidden_layer_outputs). Part p of parts takes
// pass 2 for the members from part_start(p) on (network/kernel_builds.h),
// part 0 pass 1 besides: the passes write apart and read only the copies S,
// which are not D.
template <class Build>
RTRL_INLINE void adjust_weights(C_RNN& net, int part, int parts) {
  const int R = net.n.size;
  const int h = (net.index + 1) % R;
  C_RNNLayer& D = *net.n[h];
  const int O = D.output.size;
  const int I = D.input.size;
  const int H = D.hidden.size;
  const int members = 1 + I + H;
  const int m0 = part_start(members, part, parts), m1 = part_start(members, part + 1, parts);

  double eta = 1.0;
  for (int g = net.index; g != h; g = (g + R - 1) % R) {
    C_RNNLayer& S = *net.n[g];

    if (part == 0) adjust_output_layer(D, S, eta);

    // The program's network, its extent known to the compiler: the loops over
    // k and over the parameters run without a remainder to dispatch.
    // AVX2 takes four parameters at a time there: with eight, ten sums and
    // the turning's temporaries outgrow its 16 registers. Past 16 units the
    // AVX-512 build reads each row of sensitivities once, in order, with the
    // outputs in the lanes.
    constexpr bool kEight = !std::is_same<Build, Avx2Build>::value;
    if (std::is_same<Build, Avx512Build>::value && H == 16 && O == kOutputsAtOnce)
      hidden_layer16(D, S, I, eta, m0, m1);
    else if (H == 16)
      hidden_layer<kEight>(D, S, I, 16, O, eta, m0, m1);
    else if (std::is_same<Build, Avx512Build>::value && H <= kTurnedUnits)
      hidden_layer_outputs(D, S, I, H, O, eta, m0, m1);
    else
      hidden_layer<true>(D, S, I, H, O, eta, m0, m1);

    eta = 0.25 * eta;
  }
}

}  // namespace

RTRL_KERNEL_BUILDS(adjust_weights)

void C_RNN::AdjustWeights() { AdjustWeights(loaded_kernels()); }

void C_RNN::AdjustWeights(const KernelBuild& kernels) {
  CThreadTeam* team = CThreadTeam::OfThisThread();
  if (team == nullptr || team->Size() == 1) return kernels.adjust_weights(*this, 0, 1);
  team->Run([&](int part, int parts) { kernels.adjust_weights(*this, part, parts); });
}
