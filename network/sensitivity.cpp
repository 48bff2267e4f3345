// Sensitivity recursion of real-time recurrent learning, for the current
// copy C from the copy before it, P (letters as in network/rnn.h):
//   C.bias_history[i][j]      = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.bias_history[i][k]      + [i=j])
//   C.input_history[a][i][j]  = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.input_history[a][i][k]  + [i=j] P.input[a])
//   C.hidden_history[b][i][j] = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.hidden_history[b][i][k] + [i=j] P.hidden[b])
// with y_j = C.hidden[j]. A row is one parameter's sensitivities over j
// (C.bias_history[i], C.input_history[a][i], C.hidden_history[b][i]) with its
// row of P over k. Each sum takes its terms in ascending k, is rounded to a
// double after each term, and takes the direct term last. No element is read
// that the call writes, so neither the order of the rows nor a unit computed
// twice changes a bit, and a call can take any run of rows while other calls
// take the others (network/kernel_builds.h: the parts of a call).
//
// Any number of units: member by member, eight rows at a time, the units j
// go in blocks of four vectors, then of one vector, of the build's width (8
// lanes in the AVX-512 build, 4 in the others), and a last vector that ends
// at unit H-1 takes the units that no block covers, again computing some
// that a block did; for each block the rows go several at a time, their
// sums advancing together. Fewer than four units go one by one. The program's 16 units have
// a path of their own in the wider builds, the rows of a member R at a time,
// every row index known to the compiler.
#include <type_traits>
#include <utility>

#include "network/kernel_builds.h"
#include "network/kernel_support.h"
#include "network/rnn.h"
#include "network/thread_team.h"

namespace {

// ---- What both paths share: vectors of W lanes (4 or 8). ----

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

// The elements of a lane type as a mask of all ones or all zeros: lane t
// holds t.
template <class M, int... Ts>
RTRL_INLINE void lane_numbers(M& out, std::integer_sequence<int, Ts...>) {
  out = M{static_cast<long long>(Ts)...};
}

// ---- Any number of hidden units. ----

// The slope of vector v of a block of W units from first on:
//   slope[t] = (1 - y[j]) y[j],  y = C.hidden [H],  j = first + W v + t.
// Read again for every run of rows rather than held in registers through the
// loop over k, where the sums need them.
template <class V>
RTRL_INLINE void block_slope(V& out, CVector<double>& y, int first, int v) {
  constexpr int W = LanesOf<V>::kCount;
  V yv;
  load_lanes(yv, y.Part(first + W * v, W), 0);
  out = (1.0 - yv) * yv;
}

// The direct term of row i over a block of NV vectors of W units from first
// on: d in the lane of unit i, +0.0 in the others; dv is the vector that
// holds unit i, or -1 if none does. The other lanes' +0.0 would leave every
// sum as it is (a sum that starts at +0.0 is never -0.0, and x + 0.0 is x
// for every other x), but only vector dv takes the term.
template <class V>
struct DirectTerm {
  V term;
  int dv;
};

template <class V, int NV>
RTRL_INLINE DirectTerm<V> direct_term(const V& d, int i, int first) {
  constexpr int W = LanesOf<V>::kCount;
  using M = typename LanesOf<V>::mask;
  const int at = i - first;
  M lanes;
  lane_numbers(lanes, std::make_integer_sequence<int, W>{});
  const M t = M{} + static_cast<long long>(at & (W - 1));
  return DirectTerm<V>{(V)((M)d & (lanes == t)), at >= 0 && at < W * NV ? at / W : -1};
}

// R rows of a member, from row i on.
template <class Row, int R>
struct RowRun {
  Row row[R];
};
template <class Rows, int... Rs>
RTRL_INLINE auto rows_from(Rows p, int i, std::integer_sequence<int, Rs...>)
    -> RowRun<decltype(p[0]), sizeof...(Rs)> {
  return {{p[i + Rs]...}};
}

// R rows ra = i ... i+R-1 of one member, over the block of NV vectors of W
// units from first on:
//   c[r][j] = ((1 - y[j]) y[j]) (sum_k w[k][j] p[r][k] + [j = i + r] d)
//   w: P.hidden_hidden [H][H] cut to the block, p[r]: the row of P's member
//   over k [H], c[r]: the same row of C's member, y: C.hidden [H].
// The R NV sums advance together, k by k, in registers, sharing each row of
// w and each element of p; each takes its terms in ascending k, rounded
// after each, and the direct term last. w holds exactly the H rows, so the
// loop bound is its own extent.
//
// With Ahead, the loop over k also asks the cache for the rows i+ahead ...
// i+ahead+R-1 of p and of c, whole, one line each k (the lines of p in the
// first R L k, then those of c, L = H / 8 lines a row), when the rows before
// i1 have them: the first block that a run of rows goes through reads p
// from memory (or the last level), and its stores to c would wait on the
// lines.
template <class V, int NV, int R, bool Ahead, class Rows>
RTRL_INLINE void rows_block(CMatrix::view::columns w, Rows p, Rows c, const V& d, int i, int first,
                            CVector<double>& y, int ahead, int i1) {
  constexpr int W = LanesOf<V>::kCount;
  const int H = w.size1;
  auto pr = rows_from(p, i, std::make_integer_sequence<int, R>{});
  for (int r = 0; r < R; ++r) pr.row[r] = pr.row[r].Part(0, H);
  const double* pn[R] = {};
  double* cn[R] = {};
  const bool fetch = Ahead && i + ahead + R <= i1;
  if (fetch)
    for (int r = 0; r < R; ++r) {
      pn[r] = &p[i + ahead + r][0];
      cn[r] = &c[i + ahead + r][0];
    }
  const int lines = R * (H / 8);
  V s[R][NV];
  for (int r = 0; r < R; ++r)
    for (int v = 0; v < NV; ++v) s[r][v] = V{};
  for (int k = 0; k < H; ++k) {
    if (Ahead && fetch) {
      if (k < lines)
        __builtin_prefetch(pn[k % R] + 8 * (k / R), 0, 3);
      else if (k < 2 * lines)
        __builtin_prefetch(cn[k % R] + 8 * ((k - lines) / R), 1, 3);
    }
    auto wr = w[k];
    V wk[NV];
    for (int v = 0; v < NV; ++v) load_lanes(wk[v], wr, W * v);
    for (int r = 0; r < R; ++r) {
      // A scalar operand is taken in every lane.
      const double x = pr.row[r][k];
      for (int v = 0; v < NV; ++v) s[r][v] = wk[v] * x + s[r][v];
    }
  }
  // Row r's sums, its direct term added, times the slopes, into c:
  //   c[j] = ((1 - y[j]) y[j]) (s[j] + [j = i + r] d)
  // The slopes are read once the sums are done, so that they take no
  // registers from the loop over k; the loops below are unrolled, so that
  // the sums stay in registers and no lane is picked by a branch.
  V slope[NV];
#pragma GCC unroll 4
  for (int v = 0; v < NV; ++v) block_slope(slope[v], y, first, v);
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    const DirectTerm<V> e = direct_term<V, NV>(d, i + r, first);
    auto cr = c[i + r].Part(first, W * NV);
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) {
      if (v == e.dv)
        store_lanes(cr, W * v, slope[v] * (s[r][v] + e.term));
      else
        store_lanes(cr, W * v, slope[v] * s[r][v]);
    }
  }
}

// The rows i0 ... i1-1 of one member over the block of NV vectors from first
// on: R at a time, then what is left four, two and one at a time.
template <class V, int NV, int R, bool Ahead, class Rows>
RTRL_INLINE void rows_of_block(CMatrix::view::columns w, Rows p, Rows c, const V& d, int i0, int i1,
                               int first, CVector<double>& y, int ahead, int end) {
  int i = i0;
  for (; i + R <= i1; i += R) rows_block<V, NV, R, Ahead>(w, p, c, d, i, first, y, ahead, end);
  if constexpr (R > 4)
    for (; i + 4 <= i1; i += 4) rows_block<V, NV, 4, false>(w, p, c, d, i, first, y, 0, 0);
  if constexpr (R > 2)
    for (; i + 2 <= i1; i += 2) rows_block<V, NV, 2, false>(w, p, c, d, i, first, y, 0, 0);
  for (; i < i1; ++i) rows_block<V, NV, 1, false>(w, p, c, d, i, first, y, 0, 0);
}

// One block of NV vectors of W units from first on, for the rows i0 ... i1-1
// of one member: p and c give the member's rows of P and of C by i (a matrix
// view or a tensor's rows), d the member's direct term in every lane; with
// Ahead, each run of R rows asks the cache for the rows ahead of it, up to
// row end (rows_block).
template <class V, int NV, int R, bool Ahead = false, class Rows>
RTRL_INLINE void member_block(C_RNNLayer& C, C_RNNLayer& P, Rows p, Rows c, const V& d, int H,
                              int i0, int i1, int first, int ahead = 0, int end = 0) {
  constexpr int W = LanesOf<V>::kCount;
  CMatrix::view::columns w = P.hidden_hidden.View().Rows(H).Columns(first, W * NV);
  rows_of_block<V, NV, R, Ahead>(w, p, c, d, i0, i1, first, C.hidden, ahead, end);
}

// The units from first on for one row, with the sums held in c itself; same
// order. For fewer units than a vector of four holds.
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

// The shapes of the general path in each build: the vector V, and the rows
// taken at a time in blocks of four vectors (R4) and of one (R1). Four rows
// of four vectors of eight are 16 sums, four elements of w and a broadcast,
// within the 32 registers of AVX-512; AVX2's 16 hold two rows of four.
template <class Build>
struct GeneralShape {
  using V = lanes4;
  static constexpr int R4 = 2;
  static constexpr int R1 = 4;
};
template <>
struct GeneralShape<Avx512Build> {
  using V = lanes8;
  static constexpr int R4 = 4;
  static constexpr int R1 = 8;
};

// Every unit of the rows i0 ... i1-1 of one member: blocks of four vectors,
// then of one, then one vector ending at unit H-1 if units are left; a
// network of fewer than W units takes vectors of four, and one of fewer
// than four its units one by one.
template <class Build, class Rows>
RTRL_INLINE void member_rows(C_RNNLayer& C, C_RNNLayer& P, Rows p, Rows c, double direct, int H,
                             int i0, int i1) {
  using Shape = GeneralShape<Build>;
  using V = typename Shape::V;
  constexpr int W = LanesOf<V>::kCount;
  V d;
  splat(d, direct);
  int first = 0;
  if (H >= W) {
    // Up to 64 units, eight rows at a time through every block: their rows
    // of P stay in the first-level cache while w (32 kB at most) passes.
    // Past 64, w outgrows that cache, and every row of the member goes
    // through one block before the next block: the block of w stays in the
    // cache, the member's rows of P in the second level, where the first
    // block brings them, and the lines of C, from memory 2 R4 rows ahead
    // (R4 ahead was slower at 128 units, the first block waiting on memory).
    // Either way each row of P is read from memory once. (Asking ahead up
    // to 64 units, where the rows come from the second level, is slower.)
    const int run = H <= 64 ? 8 : i1 - i0;
    for (int r0 = i0; r0 < i1; r0 += run) {
      const int r1 = r0 + run < i1 ? r0 + run : i1;
      first = 0;
      if (H > 64 && first + 4 * W <= H) {
        member_block<V, 4, Shape::R4, true>(C, P, p, c, d, H, r0, r1, first, 2 * Shape::R4, i1);
        first += 4 * W;
      }
      for (; first + 4 * W <= H; first += 4 * W)
        member_block<V, 4, Shape::R4>(C, P, p, c, d, H, r0, r1, first);
      for (; first + W <= H; first += W)
        member_block<V, 1, Shape::R1>(C, P, p, c, d, H, r0, r1, first);
      if (first < H) member_block<V, 1, Shape::R1>(C, P, p, c, d, H, r0, r1, H - W);
    }
    return;
  }
  if constexpr (W == 8) {
    if (H >= 4) {
      lanes4 d4;
      splat(d4, direct);
      member_block<lanes4, 1, 4>(C, P, p, c, d4, H, i0, i1, 0);
      if (H > 4) member_block<lanes4, 1, 4>(C, P, p, c, d4, H, i0, i1, H - 4);
      return;
    }
  }
  CMatrix& w = P.hidden_hidden;
  for (int i = i0; i < i1; ++i) row_rest(w, p[i], c[i], direct, C.hidden, H, first, i);
}

// The rows g0 ... g1-1 of C, counted member by member (row i of member m is
// row m H + i).
template <class Build>
RTRL_INLINE void update_rows(C_RNNLayer& C, C_RNNLayer& P, int H, int I, long long g0,
                             long long g1) {
  for (long long m = g0 / H; m * H < g1; ++m) {
    const int i0 = m * H < g0 ? static_cast<int>(g0 - m * H) : 0;
    const int i1 = (m + 1) * H > g1 ? static_cast<int>(g1 - m * H) : H;
    if (m == 0) {
      member_rows<Build>(C, P, P.bias_history.View(), C.bias_history.View(), 1.0, H, i0, i1);
    } else {
      // The input members a = m - 1, then the hidden members b = m - 1 - I,
      // through one copy of the code.
      const bool in = m - 1 < I;
      CTensor3& pt = in ? P.input_history : P.hidden_history;
      CTensor3& ct = in ? C.input_history : C.hidden_history;
      const int g = static_cast<int>(in ? m - 1 : m - 1 - I);
      const double direct = in ? P.input[g] : P.hidden[g];
      member_rows<Build>(C, P, pt[g], ct[g], direct, H, i0, i1);
    }
  }
}

// ---- The program's 16 hidden units, in vectors of W lanes (4 or 8). ----
// A row of 16 sums is NV = 16 / W vectors; R rows advance together, k by k,
// sharing each row of w: R NV sums, NV elements of w and one broadcast stay
// in registers (2 rows of four vectors in the 16 registers of AVX2, 8 rows of
// two in the 32 of AVX-512). Every row index is a constant of the code, so
// the vector and the lane of a row's direct term are too, and the row
// addresses come from the one block of row addresses of each member.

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

// The members m0 ... m1-1 of C (network/kernel_builds.h numbers them: the
// bias member 0, the input members 1 ... I, then the hidden ones).
template <class V, int R>
RTRL_INLINE void update16(C_RNNLayer& C, C_RNNLayer& P, int I, int m0, int m1) {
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
  int m = m0;
  if (m == 0 && m < m1) {
    member16<V, R>(w, P.bias_history.View(), C.bias_history.View(), 1.0, slope, groups);
    ++m;
  }
  // The input members a = m - 1, then the hidden members b = m - 1 - I,
  // through one copy of the code.
  for (; m < m1; ++m) {
    const bool in = m - 1 < I;
    CTensor3& p = in ? P.input_history : P.hidden_history;
    CTensor3& c = in ? C.input_history : C.hidden_history;
    const int g = in ? m - 1 : m - 1 - I;
    const double direct = in ? P.input[g] : P.hidden[g];
    member16<V, R>(w, p[g], c[g], direct, slope, groups);
  }
}

// The part-th of parts runs of rows of C: the rows split evenly, each run
// starting on a multiple of four rows of its member (network/kernel_builds.h),
// whole members in the 16-unit path.
template <class Build>
RTRL_INLINE void compute_history(C_RNNLayer& C, C_RNNLayer& P, int part, int parts) {
  const int H = C.hidden.size;
  const int I = C.input.size;
  if (H == 0) return;
  const int members = 1 + I + H;

  if constexpr (!std::is_same<Build, BaselineBuild>::value) {
    if (H == 16) {
      const int m0 = part_start(members, part, parts), m1 = part_start(members, part + 1, parts);
      if constexpr (std::is_same<Build, Avx512Build>::value)
        return update16<lanes8, 8>(C, P, I, m0, m1);
      else
        return update16<lanes4, 2>(C, P, I, m0, m1);
    }
  }
  const long long g0 = row_part_start(members, H, part, parts);
  const long long g1 = row_part_start(members, H, part + 1, parts);
  // The program's network, its extent known to the compiler: the loops over
  // k and over the rows run without a remainder to dispatch.
  if (H == 16)
    update_rows<Build>(C, P, 16, I, g0, g1);
  else
    update_rows<Build>(C, P, H, I, g0, g1);
}

}  // namespace

RTRL_KERNEL_BUILDS(compute_history)

void C_RNN::ComputeHistoryTensor() { ComputeHistoryTensor(loaded_kernels()); }

void C_RNN::ComputeHistoryTensor(const KernelBuild& kernels) {
  const int R = n.size;
  C_RNNLayer& C = *n[index];
  C_RNNLayer& P = *n[(index + R - 1) % R];
  CThreadTeam* team = CThreadTeam::OfThisThread();
  if (team == nullptr || team->Size() == 1) return kernels.compute_history(C, P, 0, 1);
  team->Run([&](int part, int parts) { kernels.compute_history(C, P, part, parts); });
}
