#include "network/kernel_support.h"
#include "network/rnn.h"

namespace {

// NR rows of sensitivity members, for the destination units j in a block of
// 4 NV from first on; for each row r:
//   c[r][j] = ((1 - y[j]) y[j]) (sum_k w[k][j] p[r][k] + [j = i] direct[r])
//   w: P.hidden_hidden [H][H], p[r]: a row of one of P's members over k [H],
//   c[r]: the same row of C's member over j [H], y: C.hidden [H].
// The NR x 4 NV sums advance together, k by k, in registers, sharing each
// row of w; each takes its terms in ascending k, rounded after each, and the
// direct term last.
template <int NV, int NR, class Row>
RTRL_INLINE void row_block(CMatrix& w, Row (&p)[NR], Row (&c)[NR], CVector<double>& y, int H,
                           int first, int i, const double (&direct)[NR]) {
  lanes4 s[NR][NV];
  for (int r = 0; r < NR; ++r)
    for (int v = 0; v < NV; ++v) s[r][v] = lanes4{0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < H; ++k) {
    auto wk = w[k].Part(first, 4 * NV);
    lanes4 wv[NV];
    for (int v = 0; v < NV; ++v) load4(wv[v], wk, 4 * v);
    for (int r = 0; r < NR; ++r) {
      const double x = p[r][k];
      const lanes4 xk = {x, x, x, x};
      for (int v = 0; v < NV; ++v) s[r][v] = wv[v] * xk + s[r][v];
    }
  }
  if (i >= first && i < first + 4 * NV) {
    const int d = i - first;
    for (int r = 0; r < NR; ++r) s[r][d / 4][d % 4] = s[r][d / 4][d % 4] + direct[r];
  }
  auto yb = y.Part(first, 4 * NV);
  for (int v = 0; v < NV; ++v) {
    lanes4 yv;
    load4(yv, yb, 4 * v);
    const lanes4 slope = (1.0 - yv) * yv;
    for (int r = 0; r < NR; ++r) store4(c[r].Part(first, 4 * NV), 4 * v, slope * s[r][v]);
  }
}

// The units from first on that no block of four covers, row by row, with
// the sums held in c[r] itself.
template <int NR, class Row>
RTRL_INLINE void row_rest(CMatrix& w, Row (&p)[NR], Row (&c)[NR], CVector<double>& y, int H,
                          int first, int i, const double (&direct)[NR]) {
  const int n = H - first;
  auto yb = y.Part(first, n);
  for (int r = 0; r < NR; ++r) {
    auto cb = c[r].Part(first, n);
    for (int j = 0; j < n; ++j) cb[j] = 0.0;
    for (int k = 0; k < H; ++k) {
      const double x = p[r][k];
      auto wk = w[k].Part(first, n);
      for (int j = 0; j < n; ++j) cb[j] = wk[j] * x + cb[j];
    }
    if (i >= first) cb[i - first] = cb[i - first] + direct[r];
    for (int j = 0; j < n; ++j) cb[j] = ((1.0 - yb[j]) * yb[j]) * cb[j];
  }
}

// NR rows, all H destination units: blocks of 16, then of 4, then the rest.
template <int NR, class Row>
RTRL_INLINE void update_rows(CMatrix& w, Row (&p)[NR], Row (&c)[NR], CVector<double>& y, int H,
                             int i, const double (&direct)[NR]) {
  for (int r = 0; r < NR; ++r) {
    p[r] = p[r].Part(0, H);
    c[r] = c[r].Part(0, H);
  }
  int first = 0;
  for (; first + 16 <= H; first += 16) row_block<4>(w, p, c, y, H, first, i, direct);
  for (; first + 4 <= H; first += 4) row_block<1>(w, p, c, y, H, first, i, direct);
  if (first < H) row_rest(w, p, c, y, H, first, i, direct);
}

// Sensitivity recursion of real-time recurrent learning, for the current
// copy C from the copy before it, P:
//   C.bias_history[i][j]      = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.bias_history[i][k]      + [i=j])
//   C.input_history[a][i][j]  = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.input_history[a][i][k]  + [i=j] P.input[a])
//   C.hidden_history[b][i][j] = y_j(1-y_j) (sum_k P.hidden_hidden[k][j] P.hidden_history[b][i][k] + [i=j] P.hidden[b])
// with y_j = C.hidden[j]. Each sum takes its terms in ascending k, is rounded
// to a double after each term, and takes the direct term last; the sums of
// one row (all j for one i and a or b) advance together.
RTRL_KERNEL void compute_history(C_RNNLayer& C, C_RNNLayer& P) {
  const int H = C.hidden.size;
  const int I = C.input.size;

  for (int i = 0; i < H; ++i) {
    {
      CMatrix::safe_accessor p[1] = {P.bias_history[i]}, c[1] = {C.bias_history[i]};
      const double direct[1] = {1.0};
      update_rows(P.hidden_hidden, p, c, C.hidden, H, i, direct);
    }
    // Input and hidden rows two at a time, then the odd one.
    int a = 0;
    for (; a + 2 <= I; a += 2) {
      CTensor3::safe_accessor2 p[2] = {P.input_history[a][i], P.input_history[a + 1][i]};
      CTensor3::safe_accessor2 c[2] = {C.input_history[a][i], C.input_history[a + 1][i]};
      const double direct[2] = {P.input[a], P.input[a + 1]};
      update_rows(P.hidden_hidden, p, c, C.hidden, H, i, direct);
    }
    if (a < I) {
      CTensor3::safe_accessor2 p[1] = {P.input_history[a][i]}, c[1] = {C.input_history[a][i]};
      const double direct[1] = {P.input[a]};
      update_rows(P.hidden_hidden, p, c, C.hidden, H, i, direct);
    }
    int b = 0;
    for (; b + 2 <= H; b += 2) {
      CTensor3::safe_accessor2 p[2] = {P.hidden_history[b][i], P.hidden_history[b + 1][i]};
      CTensor3::safe_accessor2 c[2] = {C.hidden_history[b][i], C.hidden_history[b + 1][i]};
      const double direct[2] = {P.hidden[b], P.hidden[b + 1]};
      update_rows(P.hidden_hidden, p, c, C.hidden, H, i, direct);
    }
    if (b < H) {
      CTensor3::safe_accessor2 p[1] = {P.hidden_history[b][i]}, c[1] = {C.hidden_history[b][i]};
      const double direct[1] = {P.hidden[b]};
      update_rows(P.hidden_hidden, p, c, C.hidden, H, i, direct);
    }
  }
}

}  // namespace

void C_RNN::ComputeHistoryTensor() {
  const int R = n.size;
  compute_history(*n[index], *n[(index + R - 1) % R]);
}

