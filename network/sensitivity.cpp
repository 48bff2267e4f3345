// Sensitivity recursion of real-time recurrent learning, for the current
// copy C from the copy before it, P (letters as in network/rnn.h):
//   C.bias_history[i][j]      = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.bias_history[i][k]      + [i=j])
//   C.input_history[a][i][j]  = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.input_history[a][i][k]  + [i=j] P.input[a])
//   C.hidden_history[b][i][j] = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.hidden_history[b][i][k] + [i=j] P.hidden[b])
// with y_j = C.hidden[j]. A row is one parameter's sensitivities over j
// (C.bias_history[i], C.input_history[a][i], C.hidden_history[b][i]) with its
// row of P over k. Each sum takes its terms in ascending k, is rounded to a
// double after each term, and takes the direct term last. No element is read
// that the call writes, so the order of the rows changes no bit: the units j
// go in blocks of 16, then of 4, then one by one; for each block, member by
// member, the rows i two at a time, the sums of both rows advancing together.
// The program's 16 units have a path of their own in the wider builds, the
// rows of a member R at a time, every row index known to the compiler.
#include <type_traits>
#include <utility>

#include "network/kernel_builds.h"
#include "network/kernel_support.h"
#include "network/rnn.h"

namespace {

// The slopes of one block of 4 NV units j from first on, the same for every
// row: slope[v][t] = (1 - y[j]) y[j],  y = C.hidden [H],  j = first + 4 v + t.
template <int NV>
struct BlockSlopes {
  lanes4 slope[NV];

  RTRL_INLINE BlockSlopes(CVector<double>& y, int first) {
    auto yb = y.Part(first, 4 * NV);
    for (int v = 0; v < NV; ++v) {
      lanes4 yv;
      load4(yv, yb, 4 * v);
      slope[v] = (1.0 - yv) * yv;
    }
  }
};

// The direct term of row i over a block of 4 NV units from first on: d in
// the lane of unit i, +0.0 in the others; dv is the vector of four that
// holds unit i, or -1 if none does. The other lanes' +0.0 would leave every
// sum as it is (a sum that starts at +0.0 is never -0.0, and x + 0.0 is x
// for every other x), but only vector dv takes the term.
struct DirectTerm {
  lanes4 term;
  int dv;
};

template <int NV>
RTRL_INLINE DirectTerm direct_term(const lanes4& d, int i, int first) {
  const int at = i - first;
  const long long t = at & 3;
  const mask4 lanes = {0, 1, 2, 3};
  return DirectTerm{(lanes4)((mask4)d & (lanes == mask4{t, t, t, t})),
                    at >= 0 && at < 4 * NV ? at / 4 : -1};
}

// The block's four-unit vectors of one row of w, each element through its
// index test.
template <int NV, class Row>
RTRL_INLINE void load_row(lanes4 (&wk)[NV], Row wr) {
  for (int v = 0; v < NV; ++v)
    wk[v] = lanes4{wr[4 * v], wr[4 * v + 1], wr[4 * v + 2], wr[4 * v + 3]};
}

// s[v] += w[k][first + 4 v ...] x, lane by lane: the term of one k in every
// sum of one row.
template <int NV>
RTRL_INLINE void add_term(lanes4 (&s)[NV], const lanes4 (&wk)[NV], double x) {
  const lanes4 xk = {x, x, x, x};
  for (int v = 0; v < NV; ++v) s[v] = wk[v] * xk + s[v];
}

// Adds the direct term to the sums of vector dv and stores the block:
//   c[j] = slope[j] (s[j] + [j = i] direct)
// The sums stay in registers: no lane is picked by a branch.
template <int NV, class Row>
RTRL_INLINE void finish_row(const lanes4 (&s)[NV], Row c, const DirectTerm& e,
                            const BlockSlopes<NV>& f) {
  for (int v = 0; v < NV; ++v) {
    if (v == e.dv)
      store4(c, 4 * v, f.slope[v] * (s[v] + e.term));
    else
      store4(c, 4 * v, f.slope[v] * s[v]);
  }
}

// One block of 4 NV units for two rows at once, ra and rb of one member:
//   c[r][j] = ((1 - y[j]) y[j]) (sum_k w[k][j] p[r][k] + [j = i_r] d)
//   w: P.hidden_hidden [H][H] cut to the block, p[r]: the row of P's member
//   over k [H], c[r]: the same row of C's member, y: C.hidden [H].
// The 2 x 4 NV sums advance together, k by k, in registers, sharing each row
// of w; each takes its terms in ascending k, rounded after each, and the
// direct term last. w holds exactly the H rows, so the loop bound is its own
// extent; four k a pass cut the loop control beside the 4 NV products of a
// k. (Three rows at once would need more registers than there are.)
template <int NV, class Row>
RTRL_INLINE void pair_block(CMatrix::view::columns w, Row pa, Row ca, const DirectTerm& ea, Row pb,
                            Row cb, const DirectTerm& eb, int first, const BlockSlopes<NV>& f) {
  const int H = w.size1;
  pa = pa.Part(0, H);
  pb = pb.Part(0, H);
  lanes4 sa[NV], sb[NV];
  for (int v = 0; v < NV; ++v) sa[v] = sb[v] = lanes4{0.0, 0.0, 0.0, 0.0};
#pragma GCC unroll 4
  for (int k = 0; k < H; ++k) {
    lanes4 wk[NV] = {};
    load_row(wk, w[k]);
    add_term(sa, wk, pa[k]);
    add_term(sb, wk, pb[k]);
  }
  finish_row(sa, ca.Part(first, 4 * NV), ea, f);
  finish_row(sb, cb.Part(first, 4 * NV), eb, f);
}

// The same for a row alone.
template <int NV, class Row>
RTRL_INLINE void single_block(CMatrix::view::columns w, Row pa, Row ca, const DirectTerm& ea,
                              int first, const BlockSlopes<NV>& f) {
  const int H = w.size1;
  pa = pa.Part(0, H);
  lanes4 sa[NV];
  for (int v = 0; v < NV; ++v) sa[v] = lanes4{0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < H; ++k) {
    lanes4 wk[NV] = {};
    load_row(wk, w[k]);
    add_term(sa, wk, pa[k]);
  }
  finish_row(sa, ca.Part(first, 4 * NV), ea, f);
}

// The direct term d of row i alone in lane t of its vector of four, dv.
template <int t>
RTRL_INLINE DirectTerm lane_term(const lanes4& d, int dv) {
  const mask4 lane = {t == 0 ? -1 : 0, t == 1 ? -1 : 0, t == 2 ? -1 : 0, t == 3 ? -1 : 0};
  return DirectTerm{(lanes4)((mask4)d & lane), dv};
}

// Every row i of one member, for the block of 4 NV units from first on: p
// and c give the member's rows of P and of C by i (a matrix view or a
// tensor's rows), direct is the member's direct term. The rows go four at a
// time, two pairs: first is a multiple of four, so the four rows' units
// share one vector of the block, or none.
template <int NV, class Rows>
RTRL_INLINE void member_block(CMatrix::view::columns w, Rows p, Rows c, double direct, int H,
                              int first, const BlockSlopes<NV>& f) {
  const lanes4 d = {direct, direct, direct, direct};
  int i = 0;
  for (; i + 4 <= H; i += 4) {
    const int at = i - first;
    const int dv = at >= 0 && at < 4 * NV ? at / 4 : -1;
    pair_block(w, p[i], c[i], lane_term<0>(d, dv), p[i + 1], c[i + 1], lane_term<1>(d, dv), first,
               f);
    pair_block(w, p[i + 2], c[i + 2], lane_term<2>(d, dv), p[i + 3], c[i + 3], lane_term<3>(d, dv),
               first, f);
  }
  for (; i + 2 <= H; i += 2)
    pair_block(w, p[i], c[i], direct_term<NV>(d, i, first), p[i + 1], c[i + 1],
               direct_term<NV>(d, i + 1, first), first, f);
  if (i < H) single_block(w, p[i], c[i], direct_term<NV>(d, i, first), first, f);
}

// Every row of C for the block of 4 NV units from first on: the bias
// member, then the input members, then the hidden ones. At0 builds the first
// block, first = 0, with the offset of the block known to the compiler.
template <int NV, bool At0>
RTRL_INLINE void update_block(C_RNNLayer& C, C_RNNLayer& P, int H, int I, int block_first) {
  const int first = At0 ? 0 : block_first;
  CMatrix::view::columns w = P.hidden_hidden.View().Rows(H).Columns(first, 4 * NV);
  const BlockSlopes<NV> f(C.hidden, first);
  member_block(w, P.bias_history.View(), C.bias_history.View(), 1.0, H, first, f);
  // The input members a = g, then the hidden members b = g - I.
  for (int g = 0; g < I + H; ++g) {
    if (g < I)
      member_block(w, P.input_history[g], C.input_history[g], P.input[g], H, first, f);
    else
      member_block(w, P.hidden_history[g - I], C.hidden_history[g - I], P.hidden[g - I], H, first,
                   f);
  }
}

// The units from first on that no block of four covers, for one row, with
// the sums held in c itself; same order.
template <class Row>
RTRL_INLINE void row_rest(CMatrix& w, Row p, Row c, double direct, CVector<double>& y, int H,
                          int first, int i) {
  const int n = H - first;
  auto yb = y.Part(first, n);
  p = p.Part(0, H);
  auto cb = c.Part(first, n);
  for (int j = 0; j < n; ++j) cb[j] = 0.0;
  for (int k = 0; k < H; ++k) {
    const double x = p[k];
    auto wk = w[k].Part(first, n);
    for (int j = 0; j < n; ++j) cb[j] = wk[j] * x + cb[j];
  }
  if (i >= first) cb[i - first] = cb[i - first] + direct;
  for (int j = 0; j < n; ++j) cb[j] = ((1.0 - yb[j]) * yb[j]) * cb[j];
}

// ---- The program's 16 hidden units, in vectors of W lanes (4 or 8). ----
// A row of 16 sums is NV = 16 / W vectors; R rows advance together, k by k,
// sharing each row of w: R NV sums, NV elements of w and one broadcast stay
// in registers (2 rows of four vectors in the 16 registers of AVX2, 8 rows of
// two in the 32 of AVX-512). Every row index is a constant of the code, so
// the vector and the lane of a row's direct term are too, and the row
// addresses come from the one block of row addresses of each member.

template <class V>
struct LanesOf;
template <>
struct LanesOf<lanes4> {
  using mask = mask4;
  static constexpr int kCount = 4;
};
template <>
struct LanesOf<lanes8> {
  using mask = mask8;
  static constexpr int kCount = 8;
};

// x in every lane (through out: a vector return would change the call's ABI
// between the builds).
RTRL_INLINE void splat(lanes4& out, double x) { out = lanes4{x, x, x, x}; }
RTRL_INLINE void splat(lanes8& out, double x) { out = lanes8{x, x, x, x, x, x, x, x}; }

// All ones in lane t, zeros in the others.
template <int t, class M, int... Ts>
RTRL_INLINE void lane_mask(M& out, std::integer_sequence<int, Ts...>) {
  out = M{(Ts == t ? -1LL : 0LL)...};
}

// The W elements from first on of a checked row, each through its index test.
template <class V, class Row>
RTRL_INLINE void load_lanes(V& out, Row r, int first) {
  if constexpr (LanesOf<V>::kCount == 8)
    load8(out, r, first);
  else
    load4(out, r, first);
}

template <class V, class Row>
RTRL_INLINE void store_lanes(Row r, int first, const V& x) {
  if constexpr (LanesOf<V>::kCount == 8)
    store8(r, first, x);
  else
    store4(r, first, x);
}

// R rows of a member, from row i0 on, each cut to its 16 elements.
template <class Row, int R>
struct RowSet {
  Row row[R];
};
template <int i0, class Rows, int... Rs>
RTRL_INLINE auto take_rows(Rows p, std::integer_sequence<int, Rs...>)
    -> RowSet<decltype(p[0]), sizeof...(Rs)> {
  return {{p[i0 + Rs].Part(0, 16)...}};
}

// Row i's sums, its direct term added, times the slopes, into c:
//   c[j] = ((1 - y[j]) y[j]) (s[j] + [j = i] d)
// d is in lane i % W of vector i / W alone; the other lanes' +0.0 leaves
// their sums as they are (a sum that starts at +0.0 is never -0.0).
template <class V, int i, int NV, class Row>
RTRL_INLINE void finish16(const V (&s)[NV], Row c, const V& d, const V (&slope)[NV]) {
  constexpr int W = LanesOf<V>::kCount;
  using M = typename LanesOf<V>::mask;
  M lane;
  lane_mask<i % W>(lane, std::make_integer_sequence<int, W>{});
  const V term = (V)((M)d & lane);
#pragma GCC unroll 4
  for (int v = 0; v < NV; ++v) {
    if (v == i / W)
      store_lanes(c, W * v, slope[v] * (s[v] + term));
    else
      store_lanes(c, W * v, slope[v] * s[v]);
  }
}

// Rows i0 ... i0+R-1 of one member:
//   c[r][j] = ((1 - y[j]) y[j]) (sum_k w[k][j] p[r][k] + [j = i0 + r] d)
//   w: P.hidden_hidden [16][16], p[r], c[r]: row i0 + r of the member in P
//   and in C [16], y: C.hidden [16], d: the member's direct term in every lane.
// Each sum takes its terms in ascending k, rounded after each, and the direct
// term last.
template <class V, int R, int i0, class Rows, int... Rs>
RTRL_INLINE void rows16(CMatrix::view::columns w, Rows p, Rows c, const V& d,
                        const V (&slope)[16 / LanesOf<V>::kCount],
                        std::integer_sequence<int, Rs...> rows) {
  constexpr int W = LanesOf<V>::kCount;
  constexpr int NV = 16 / W;
  auto pr = take_rows<i0>(p, rows);
  V s[R][NV];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) s[r][v] = V{};
#pragma GCC unroll 4
  for (int k = 0; k < 16; ++k) {
    auto wr = w[k];
    V wk[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) load_lanes(wk[v], wr, W * v);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      // A scalar operand is taken in every lane.
      const double x = pr.row[r][k];
#pragma GCC unroll 4
      for (int v = 0; v < NV; ++v) s[r][v] = wk[v] * x + s[r][v];
    }
  }
  auto cr = take_rows<i0>(c, rows);
  (finish16<V, i0 + Rs>(s[Rs], cr.row[Rs], d, slope), ...);
}

// Every row of one member, R at a time.
template <class V, int R, class Rows, int... Gs>
RTRL_INLINE void member16(CMatrix::view::columns w, Rows p, Rows c, double direct,
                          const V (&slope)[16 / LanesOf<V>::kCount],
                          std::integer_sequence<int, Gs...>) {
  V d;
  splat(d, direct);
  (rows16<V, R, Gs * R>(w, p, c, d, slope, std::make_integer_sequence<int, R>{}), ...);
}

// Every row of C: the bias member, then the input members, then the hidden ones.
template <class V, int R>
RTRL_INLINE void update16(C_RNNLayer& C, C_RNNLayer& P, int I) {
  constexpr int W = LanesOf<V>::kCount;
  constexpr int NV = 16 / W;
  CMatrix::view::columns w = P.hidden_hidden.View().Rows(16).Columns(0, 16);
  V slope[NV];
  auto y = C.hidden.Part(0, 16);
  for (int v = 0; v < NV; ++v) {
    V yv;
    load_lanes(yv, y, W * v);
    slope[v] = (1.0 - yv) * yv;
  }
  constexpr auto groups = std::make_integer_sequence<int, 16 / R>{};
  member16<V, R>(w, P.bias_history.View(), C.bias_history.View(), 1.0, slope, groups);
  // The input members a = g, then the hidden members b = g - I, through one
  // copy of the code.
  for (int g = 0; g < I + 16; ++g) {
    const bool in = g < I;
    CTensor3& p = in ? P.input_history : P.hidden_history;
    CTensor3& c = in ? C.input_history : C.hidden_history;
    const int m = in ? g : g - I;
    const double direct = in ? P.input[m] : P.hidden[m];
    member16<V, R>(w, p[m], c[m], direct, slope, groups);
  }
}

// The recursion over every row of C, the units j in blocks of 16, then of
// 4, then one by one.
template <class Build>
RTRL_INLINE void compute_history(C_RNNLayer& C, C_RNNLayer& P) {
  const int H = C.hidden.size;
  const int I = C.input.size;

  if constexpr (std::is_same<Build, Avx512Build>::value) {
    if (H == 16) return update16<lanes8, 8>(C, P, I);
  } else if constexpr (std::is_same<Build, Avx2Build>::value) {
    if (H == 16) return update16<lanes4, 2>(C, P, I);
  }
  int first = 0;
  if (H == 16) {
    // The program's network, its extent known to the compiler: the loops
    // over k and over the rows run without a remainder to dispatch.
    update_block<4, true>(C, P, 16, I, 0);
    first = 16;
  } else if (H > 16) {
    update_block<4, true>(C, P, H, I, 0);
    first = 16;
  }
  for (; first + 16 <= H; first += 16) update_block<4, false>(C, P, H, I, first);
  for (; first + 4 <= H; first += 4) update_block<1, false>(C, P, H, I, first);
  if (first < H) {
    CMatrix& w = P.hidden_hidden;
    for (int i = 0; i < H; ++i) {
      row_rest(w, P.bias_history[i], C.bias_history[i], 1.0, C.hidden, H, first, i);
      for (int a = 0; a < I; ++a)
        row_rest(w, P.input_history[a][i], C.input_history[a][i], P.input[a], C.hidden, H, first,
                 i);
      for (int b = 0; b < H; ++b)
        row_rest(w, P.hidden_history[b][i], C.hidden_history[b][i], P.hidden[b], C.hidden, H, first,
                 i);
    }
  }
}

}  // namespace

RTRL_KERNEL_BUILDS(compute_history)

void C_RNN::ComputeHistoryTensor() { ComputeHistoryTensor(loaded_kernels()); }

void C_RNN::ComputeHistoryTensor(const KernelBuild& kernels) {
  const int R = n.size;
  kernels.compute_history(*n[index], *n[(index + R - 1) % R]);
}
