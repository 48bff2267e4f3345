// Truncated back-propagation through the example's five steps (letters as
// in network/rnn.h; its class in network/bptt.h):
//   g_4[k]  = sum_u (eta delta_u) S.hidden_output[k][u]      ascending u
//   for t = 4, 3, 2, 1:
//     e[i]  = ((1 - h_t[i]) h_t[i]) g_t[i]
//     D.hidden_bias[i]      = e[i] + D.hidden_bias[i]
//     D.input_hidden[a][i]  = (x_{t-1}[a] e[i]) + D.input_hidden[a][i]
//     D.hidden_hidden[b][i] = (h_{t-1}[b] e[i]) + D.hidden_hidden[b][i]
//     g_{t-1}[k] = sum_i S.hidden_hidden[k][i] e[i]           ascending i
//   h_t [H]: the hidden state of step t (h_0 enters the example, fixed);
//   x_t [I]: its inputs; S: the copy of the fifth step, D: the one after it;
//   delta_u = (S.target[u] - S.output[u]) S.output[u] (1 - S.output[u]).
// The error of the fifth step reads h_4 alone, so the fifth step's hidden
// output plays no part. Each parameter takes its increments t = 4 first.
#include "network/bptt.h"

#include <cstring>
#include <type_traits>

#include "network/kernel_builds.h"
#include "network/kernel_support.h"
#include "network/output_layer.h"

namespace {

constexpr int kSteps = 5;

// The vector of a build's width, four or eight doubles, and its rows turned:
// vector q of out holds element q of every row r[0] ... r[L-1].
RTRL_INLINE void turn(lanes4 (&out)[4], const lanes4 (&r)[4]) {
  const lanes4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
  const lanes4 t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
  const lanes4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
  const lanes4 t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
  out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  out[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  out[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

RTRL_INLINE void turn(lanes8 (&out)[8], const lanes8 (&r)[8]) {
  lanes8 t[8], u[8];
  for (int p = 0; p < 4; ++p) {
    t[2 * p] = __builtin_shufflevector(r[2 * p], r[2 * p + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    t[2 * p + 1] = __builtin_shufflevector(r[2 * p], r[2 * p + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  // u[0], u[1]: elements 0 and 4, 2 and 6 of rows 0-3; u[2], u[3]: 1 and 5,
  // 3 and 7; u[4] ... u[7] the same of rows 4-7.
  for (int p = 0; p < 2; ++p) {
    const int a = 4 * p;
    u[a] = __builtin_shufflevector(t[a], t[a + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[a + 1] = __builtin_shufflevector(t[a], t[a + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[a + 2] = __builtin_shufflevector(t[a + 1], t[a + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[a + 3] = __builtin_shufflevector(t[a + 1], t[a + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  out[0] = __builtin_shufflevector(u[0], u[4], 0, 1, 2, 3, 8, 9, 10, 11);
  out[4] = __builtin_shufflevector(u[0], u[4], 4, 5, 6, 7, 12, 13, 14, 15);
  out[2] = __builtin_shufflevector(u[1], u[5], 0, 1, 2, 3, 8, 9, 10, 11);
  out[6] = __builtin_shufflevector(u[1], u[5], 4, 5, 6, 7, 12, 13, 14, 15);
  out[1] = __builtin_shufflevector(u[2], u[6], 0, 1, 2, 3, 8, 9, 10, 11);
  out[5] = __builtin_shufflevector(u[2], u[6], 4, 5, 6, 7, 12, 13, 14, 15);
  out[3] = __builtin_shufflevector(u[3], u[7], 0, 1, 2, 3, 8, 9, 10, 11);
  out[7] = __builtin_shufflevector(u[3], u[7], 4, 5, 6, 7, 12, 13, 14, 15);
}

// The vector of the elements from first on of a checked row, taken whole:
// the span is tested once, and then read as one block, so that the turning
// below works on whole vectors as loaded (from single elements the compiler
// would build the turned vectors directly, element by element).
template <class V, class Row>
RTRL_INLINE void load_block(V& out, Row r, int first) {
  auto span = r.Part(first, sizeof(V) / sizeof(double));
  std::memcpy(&out, &span[0], sizeof(V));
}

// g[k] = sum_i w[k][i] e[i] over the L NB rows k from k0 on (L the lanes of
// V), ascending i, each sum in a lane of its own, the NB groups of L rows
// side by side so that their additions overlap. The products of L
// neighbouring i of L rows are turned so that one vector holds the same i of
// every row, and the L vectors are added in ascending i; the columns past
// the last whole L go one at a time, after them.
template <class V, int L, int NB, class Units>
RTRL_INLINE void send_back_rows(Units g, CMatrix::view w, Units e, int k0, int H) {
  auto cols = w.Columns(0, H);
  V s[NB];
  for (int q = 0; q < NB; ++q) s[q] = V{};
  int i = 0;
  for (; i + L <= H; i += L) {
    V ei;
    load_block(ei, e, i);
    for (int q = 0; q < NB; ++q) {
      V p[L], c[L];
      for (int r = 0; r < L; ++r) {
        V wr;
        load_block(wr, cols[k0 + L * q + r], i);
        p[r] = wr * ei;
      }
      turn(c, p);
      for (int r = 0; r < L; ++r) s[q] = c[r] + s[q];
    }
  }
  for (int q = 0; q < NB; ++q) {
    for (int r = 0; r < L; ++r) {
      auto wk = cols[k0 + L * q + r];
      double sum = s[q][r];
      for (int m = i; m < H; ++m) sum = (wk[m] * e[m]) + sum;
      g[k0 + L * q + r] = sum;
    }
  }
}

// The backward pass and the hidden layer's increments, for the recorded
// states x [5][I] and h [5][H]; g holds g_4 on entry, e [4 H] takes
// e of step t from (t - 1) H on. First every e, from g sent back through
// S.hidden_hidden step by step (S is never D, which alone is written); then
// one pass over D's hidden-layer parameters adds each one's four increments,
// t = 4 first, as four passes of one step each would.
template <class Build>
RTRL_LOOP_KERNEL void bptt_back_propagate(C_RNNLayer& D, C_RNNLayer& S, CMatrix& x, CMatrix& h,
                                          CVector<double>& g, CVector<double>& e) {
  const int I = D.input.size;
  const int H = D.hidden.size;
  auto gv = g.Part(0, H);
  for (int t = kSteps - 1; t >= 1; --t) {
    auto y = h[t].Part(0, H);
    auto et = e.Part((t - 1) * H, H);
    for (int i = 0; i < H; ++i) et[i] = ((1.0 - y[i]) * y[i]) * gv[i];
    if (t == 1) break;
    // g_{t-1}[k] = sum_i S.hidden_hidden[k][i] e[i]: two groups of rows of
    // the build's width at a time, then one, then single rows.
    CMatrix::view w = S.hidden_hidden.View().Rows(H);
    int k = 0;
    constexpr int L = std::is_same<Build, Avx512Build>::value ? 8 : 4;
    using V = typename std::conditional<L == 8, lanes8, lanes4>::type;
    for (; k + 2 * L <= H; k += 2 * L) send_back_rows<V, L, 2>(gv, w, et, k, H);
    for (; k + L <= H; k += L) send_back_rows<V, L, 1>(gv, w, et, k, H);
    for (; k < H; ++k) {
      auto wk = w[k].Part(0, H);
      double s = 0.0;
      for (int i = 0; i < H; ++i) s = (wk[i] * et[i]) + s;
      gv[k] = s;
    }
  }
  auto e4 = e.Part(3 * H, H);
  auto e3 = e.Part(2 * H, H);
  auto e2 = e.Part(1 * H, H);
  auto e1 = e.Part(0, H);
  auto bias = D.hidden_bias.Part(0, H);
  for (int i = 0; i < H; ++i) bias[i] = e1[i] + (e2[i] + (e3[i] + (e4[i] + bias[i])));
  // A row of a parameter with direct terms v3 ... v0 of steps 4 ... 1.
  auto add_row = [&](CMatrix::safe_accessor row, double v3, double v2, double v1, double v0) {
    row = row.Part(0, H);
    for (int i = 0; i < H; ++i)
      row[i] = (v0 * e1[i]) + ((v1 * e2[i]) + ((v2 * e3[i]) + ((v3 * e4[i]) + row[i])));
  };
  auto x3 = x[3].Part(0, I), x2 = x[2].Part(0, I), x1 = x[1].Part(0, I), x0 = x[0].Part(0, I);
  for (int a = 0; a < I; ++a) add_row(D.input_hidden[a], x3[a], x2[a], x1[a], x0[a]);
  auto h3 = h[3].Part(0, H), h2 = h[2].Part(0, H), h1 = h[1].Part(0, H), h0 = h[0].Part(0, H);
  for (int b = 0; b < H; ++b) add_row(D.hidden_hidden[b], h3[b], h2[b], h1[b], h0[b]);
}

}  // namespace

RTRL_RULE_KERNEL(bptt_back_propagate,
                 (C_RNNLayer & D, C_RNNLayer& S, CMatrix& x, CMatrix& h, CVector<double>& g,
                  CVector<double>& e),
                 (D, S, x, h, g, e))

BpttRule::BpttRule(C_RNN& net, double rate, Truncation truncation) : rate_(rate) {
  // Only the example's own steps so far.
  RTRL_CHECK(truncation.examples == 1);
  C_RNNLayer& c = *net.n[0];
  inputs_.Resize(kSteps, c.input.size);
  states_.Resize(kSteps, c.hidden.size);
  back_.Resize(c.hidden.size);
  local_.Resize(4 * c.hidden.size);
}

void BpttRule::Step(C_RNN& net, int t, const KernelBuild&) {
  C_RNNLayer& C = *net.n[net.index];
  auto x = inputs_[t].Part(0, C.input.size);
  for (int a = 0; a < C.input.size; ++a) x[a] = C.input[a];
  auto h = states_[t].Part(0, C.hidden.size);
  for (int k = 0; k < C.hidden.size; ++k) h[k] = C.hidden[k];
}

void BpttRule::Adjust(C_RNN& net, const KernelBuild& kernels) {
  const int R = net.n.size;
  C_RNNLayer& S = *net.n[net.index];
  C_RNNLayer& D = *net.n[(net.index + 1) % R];
  const int H = S.hidden.size;
  const int O = S.output.size;
  adjust_output_layer(D, S, rate_);
  // g_4: the output error sent back through the output weights.
  for (int k = 0; k < H; ++k) {
    double s = 0.0;
    for (int u = 0; u < O; ++u) {
      const double delta = output_delta(S, u);
      s = ((rate_ * delta) * S.hidden_output[k][u]) + s;
    }
    back_[k] = s;
  }
  bptt_back_propagate_of(kernels)(D, S, inputs_, states_, back_, local_);
}
