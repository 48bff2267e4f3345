// Sensitivity recursion of real-time recurrent learning, for the current
// copy C from the copy before it, P (letters as in network/rnn.h):
//   C.bias_history[i][j]      = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.bias_history[i][k]      + [i=j])
//   C.input_history[a][i][j]  = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.input_history[a][i][k]  + [i=j] P.input[a])
//   C.hidden_history[b][i][j] = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.hidden_history[b][i][k] + [i=j] P.hidden[b])
// with y_j = C.hidden[j]. A row is one parameter's sensitivities over j
// (C.bias_history[i], C.input_history[a][i], C.hidden_history[b][i]) with its
// row of P over k. Each sum takes its terms in ascending k, is rounded to a
// double after each term, and takes the direct term last; within a block of
// units the sums of two rows advance together.
#include "network/kernel_support.h"
#include "network/rnn.h"

namespace {

// The factors of one block of 4 NV destination units j from first on, the
// same for every row of one i:
//   slope[v][t] = (1 - y[j]) y[j],  y = C.hidden [H],  j = first + 4 v + t
//   dv          = the vector of four that holds unit i, or -1 if none does
//   diag[t]     = all ones where first + 4 dv + t = i, else zero
template <int NV>
struct BlockFactors {
  lanes4 slope[NV];
  mask4 diag;
  int dv;

  RTRL_INLINE BlockFactors(CVector<double>& y, int first, int i) {
    auto yb = y.Part(first, 4 * NV);
    for (int v = 0; v < NV; ++v) {
      lanes4 yv;
      load4(yv, yb, 4 * v);
      slope[v] = (1.0 - yv) * yv;
    }
    dv = i >= first && i < first + 4 * NV ? (i - first) / 4 : -1;
    for (int t = 0; t < 4; ++t) diag[t] = dv >= 0 && first + 4 * dv + t == i ? -1 : 0;
  }
};

// s[v] += w[k][first + 4 v ...] x, lane by lane: the term of one k in every
// sum of one row.
template <int NV>
RTRL_INLINE void add_term(lanes4 (&s)[NV], const lanes4 (&wk)[NV], double x) {
  const lanes4 xk = {x, x, x, x};
  for (int v = 0; v < NV; ++v) s[v] = wk[v] * xk + s[v];
}

// Adds the direct term to the sum of unit i and stores the block:
//   c[j] = slope[j] (s[j] + [j = i] direct)
// Only vector dv takes a term; its other lanes take +0.0, which leaves every
// sum as it is: a sum that starts at +0.0 is never -0.0, and x + 0.0 is x for
// every other x. So no lane is picked by a branch and the sums stay in
// registers.
template <int NV, class Row>
RTRL_INLINE void finish_row(lanes4 (&s)[NV], Row c, double direct, const BlockFactors<NV>& f,
                            int first) {
  const lanes4 d = {direct, direct, direct, direct};
  const lanes4 term = (lanes4)((mask4)d & f.diag);
  auto cb = c.Part(first, 4 * NV);
  for (int v = 0; v < NV; ++v) {
    if (v == f.dv)
      store4(cb, 4 * v, f.slope[v] * (s[v] + term));
    else
      store4(cb, 4 * v, f.slope[v] * s[v]);
  }
}

// One block of 4 NV destination units for two rows at once, ra and rb:
//   c[r][j] = ((1 - y[j]) y[j]) (sum_k w[k][j] p[r][k] + [j = i] direct[r])
//   w: P.hidden_hidden [H][H], p[r]: a row of one of P's members over k [H],
//   c[r]: the same row of C's member over j [H], y: C.hidden [H].
// The 2 x 4 NV sums advance together, k by k, in registers, sharing each row
// of w; each takes its terms in ascending k, rounded after each, and the
// direct term last. w holds exactly the H rows, so the loop bound is its own
// extent.
template <int NV, class A, class B>
RTRL_INLINE void pair_block(CMatrix::view::columns w, A pa, A ca, double da, B pb, B cb, double db,
                            int first, const BlockFactors<NV>& f) {
  const int H = w.size1;
  pa = pa.Part(0, H);
  pb = pb.Part(0, H);
  lanes4 sa[NV], sb[NV];
  for (int v = 0; v < NV; ++v) sa[v] = sb[v] = lanes4{0.0, 0.0, 0.0, 0.0};
  // Two k per pass halve the loop control beside the 4 NV products of a k.
#pragma GCC unroll 2
  for (int k = 0; k < H; ++k) {
    auto wr = w[k];
    lanes4 wk[NV];
    for (int v = 0; v < NV; ++v) load4(wk[v], wr, 4 * v);
    add_term(sa, wk, pa[k]);
    add_term(sb, wk, pb[k]);
  }
  finish_row(sa, ca, da, f, first);
  finish_row(sb, cb, db, f, first);
}

// The same for a row alone.
template <int NV, class A>
RTRL_INLINE void single_block(CMatrix::view::columns w, A pa, A ca, double da, int first,
                              const BlockFactors<NV>& f) {
  const int H = w.size1;
  pa = pa.Part(0, H);
  lanes4 sa[NV];
  for (int v = 0; v < NV; ++v) sa[v] = lanes4{0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < H; ++k) {
    auto wr = w[k];
    lanes4 wk[NV];
    for (int v = 0; v < NV; ++v) load4(wk[v], wr, 4 * v);
    add_term(sa, wk, pa[k]);
  }
  finish_row(sa, ca, da, f, first);
}

// Every row of one i, for the block of 4 NV units from first on, two rows at
// a time: the bias row with input row 0, then the input rows and the hidden
// rows in pairs, an odd one alone.
template <int NV>
RTRL_INLINE void update_block(C_RNNLayer& C, C_RNNLayer& P, int H, int I, int i, int first) {
  CMatrix::view::columns w = P.hidden_hidden.View().Rows(H).Columns(first, 4 * NV);
  const BlockFactors<NV> f(C.hidden, first, i);
  int a = 0;
  if (I > 0) {
    pair_block(w, P.bias_history[i], C.bias_history[i], 1.0, P.input_history[0][i],
               C.input_history[0][i], P.input[0], first, f);
    a = 1;
  } else {
    single_block(w, P.bias_history[i], C.bias_history[i], 1.0, first, f);
  }
  for (; a + 2 <= I; a += 2)
    pair_block(w, P.input_history[a][i], C.input_history[a][i], P.input[a],
               P.input_history[a + 1][i], C.input_history[a + 1][i], P.input[a + 1], first, f);
  if (a < I) single_block(w, P.input_history[a][i], C.input_history[a][i], P.input[a], first, f);
  int b = 0;
  for (; b + 2 <= H; b += 2)
    pair_block(w, P.hidden_history[b][i], C.hidden_history[b][i], P.hidden[b],
               P.hidden_history[b + 1][i], C.hidden_history[b + 1][i], P.hidden[b + 1], first, f);
  if (b < H) single_block(w, P.hidden_history[b][i], C.hidden_history[b][i], P.hidden[b], first, f);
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

// The recursion over every parameter row of C, for each i the units j in
// blocks of 16, then of 4, then one by one.
RTRL_KERNEL void compute_history(C_RNNLayer& C, C_RNNLayer& P) {
  const int H = C.hidden.size;
  const int I = C.input.size;

  for (int i = 0; i < H; ++i) {
    int first = 0;
    for (; first + 16 <= H; first += 16) update_block<4>(C, P, H, I, i, first);
    for (; first + 4 <= H; first += 4) update_block<1>(C, P, H, I, i, first);
    if (first < H) {
      CMatrix& w = P.hidden_hidden;
      row_rest(w, P.bias_history[i], C.bias_history[i], 1.0, C.hidden, H, first, i);
      for (int a = 0; a < I; ++a)
        row_rest(w, P.input_history[a][i], C.input_history[a][i], P.input[a], C.hidden, H, first,
                 i);
      for (int b = 0; b < H; ++b)
        row_rest(w, P.hidden_history[b][i], C.hidden_history[b][i], P.hidden[b], C.hidden, H,
                 first, i);
    }
  }
}

}  // namespace

void C_RNN::ComputeHistoryTensor() {
  const int R = n.size;
  compute_history(*n[index], *n[(index + R - 1) % R]);
}
