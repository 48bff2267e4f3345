// Truncated back-propagation through the last K examples, 5 K steps
// (letters as in network/rnn.h; its class in network/bptt.h). The window's
// states s_p, newest first: s_0 = h_4 of the example just run, s_1 its h_3,
// ..., s_4 its h_0, s_5 = h_4 of the example before, ..., s_{5K-1} = h_0
// of the oldest, which enters the window fixed (in the first K - 1
// examples of a run, the window holds those there are, and 5 K is 5 times
// their number). x_p: the inputs of the step of s_p; W_p: the
// hidden_hidden of the copy that ran that step, the weights of its example
// before that example's adjustment (S.hidden_hidden within the example
// just run).
//   g_0[k]  = sum_u (eta delta_u) S.hidden_output[k][u]      ascending u
//   for c = 0, 1, ..., 5K - 2, the transition of s_{c+1} into s_c:
//     e_c[i]     = ((1 - s_c[i]) s_c[i]) g_c[i]
//     g_{c+1}[k] = sum_i W_{c+1}[k][i] e_c[i]                 ascending i
//   and each parameter takes the increments of every c, c = 0 first:
//     D.hidden_bias[i]      = e_c[i] + D.hidden_bias[i]
//     D.input_hidden[a][i]  = (x_{c+1}[a] e_c[i]) + D.input_hidden[a][i]
//     D.hidden_hidden[b][i] = (s_{c+1}[b] e_c[i]) + D.hidden_hidden[b][i]
//   S: the copy of the fifth step, D: the one after it;
//   delta_u = (S.target[u] - S.output[u]) S.output[u] (1 - S.output[u]).
// At K = 1 the transitions are the example's own four, step t - 1 into
// step t for t = 4, 3, 2, 1 (c = 4 - t). From K = 2 on they take in those
// between examples: c = 4 is h_4 of the example before, with the inputs of
// its fifth step, into h_0 of this one, through the weights of the one
// before. The error of the fifth step reads h_4 alone, so the hidden
// output of the fifth step of the example just run plays no part in its
// own step.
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

// The backward pass and the hidden layer's increments through the window's
// examples: h [5 K][H] and x [5 K][I] its states and inputs, the rows of
// s_0, s_1, ... in chain; W_p the newest weights for p < 5, the rows
// (chain[p] / 5) H ... of kept after; g holds g_0 on entry, e [(5 K - 1) H]
// takes e_c from c H on. First every e, from g sent back transition by
// transition (no weights are written); then one pass over D's hidden-layer
// parameters adds each one's increments, c = 0 first, four transitions at
// a time, as a pass for each transition would.
template <class Build>
RTRL_LOOP_KERNEL void bptt_back_propagate(C_RNNLayer& D, CMatrix& newest, CMatrix& kept, CMatrix& x,
                                          CMatrix& h, CVector<int>& chain, int examples,
                                          CVector<double>& g, CVector<double>& e) {
  const int I = D.input.size;
  const int H = D.hidden.size;
  const int T = kSteps * examples - 1;  // the transitions
  RTRL_CHECK(examples >= 1);
  auto rows = chain.Part(0, T + 1);
  auto gv = g.Part(0, H);
  for (int c = 0; c < T; ++c) {
    auto y = h[rows[c]].Part(0, H);
    auto ec = e.Part(c * H, H);
    for (int i = 0; i < H; ++i) ec[i] = ((1.0 - y[i]) * y[i]) * gv[i];
    if (c == T - 1) break;
    // g_{c+1}[k] = sum_i W_{c+1}[k][i] e_c[i]: two groups of rows of the
    // build's width at a time, then one, then single rows.
    CMatrix::view w =
        c + 1 < kSteps ? newest.View().Rows(H) : kept.View().Rows((rows[c + 1] / kSteps) * H, H);
    int k = 0;
    constexpr int L = std::is_same<Build, Avx512Build>::value ? 8 : 4;
    using V = typename std::conditional<L == 8, lanes8, lanes4>::type;
    for (; k + 2 * L <= H; k += 2 * L) send_back_rows<V, L, 2>(gv, w, ec, k, H);
    for (; k + L <= H; k += L) send_back_rows<V, L, 1>(gv, w, ec, k, H);
    for (; k < H; ++k) {
      auto wk = w[k].Part(0, H);
      double s = 0.0;
      for (int i = 0; i < H; ++i) s = (wk[i] * ec[i]) + s;
      gv[k] = s;
    }
  }
  // The biases, four transitions at a time, then one at a time.
  auto bias = D.hidden_bias.Part(0, H);
  int c = 0;
  for (; c + 4 <= T; c += 4) {
    auto e0 = e.Part(c * H, H), e1 = e.Part((c + 1) * H, H);
    auto e2 = e.Part((c + 2) * H, H), e3 = e.Part((c + 3) * H, H);
    for (int i = 0; i < H; ++i) bias[i] = e3[i] + (e2[i] + (e1[i] + (e0[i] + bias[i])));
  }
  for (; c < T; ++c) {
    auto ec = e.Part(c * H, H);
    for (int i = 0; i < H; ++i) bias[i] = ec[i] + bias[i];
  }
  // A row of a parameter whose direct term of transition c is v[rows[c + 1]]
  // (the source unit's column of x or h), in the same order.
  auto add_row = [&](CMatrix::safe_accessor row, CMatrix& v, int column) {
    row = row.Part(0, H);
    int c = 0;
    for (; c + 4 <= T; c += 4) {
      const double v0 = v[rows[c + 1]][column], v1 = v[rows[c + 2]][column];
      const double v2 = v[rows[c + 3]][column], v3 = v[rows[c + 4]][column];
      auto e0 = e.Part(c * H, H), e1 = e.Part((c + 1) * H, H);
      auto e2 = e.Part((c + 2) * H, H), e3 = e.Part((c + 3) * H, H);
      for (int i = 0; i < H; ++i)
        row[i] = (v3 * e3[i]) + ((v2 * e2[i]) + ((v1 * e1[i]) + ((v0 * e0[i]) + row[i])));
    }
    for (; c < T; ++c) {
      const double v0 = v[rows[c + 1]][column];
      auto e0 = e.Part(c * H, H);
      for (int i = 0; i < H; ++i) row[i] = (v0 * e0[i]) + row[i];
    }
  };
  for (int a = 0; a < I; ++a) add_row(D.input_hidden[a], x, a);
  for (int b = 0; b < H; ++b) add_row(D.hidden_hidden[b], h, b);
}

}  // namespace

RTRL_RULE_KERNEL(bptt_back_propagate,
                 (C_RNNLayer & D, CMatrix& newest, CMatrix& kept, CMatrix& x, CMatrix& h,
                  CVector<int>& chain, int examples, CVector<double>& g, CVector<double>& e),
                 (D, newest, kept, x, h, chain, examples, g, e))

BpttRule::BpttRule(C_RNN& net, double rate, Truncation truncation)
    : rate_(rate), examples_(truncation.examples) {
  RTRL_CHECK(examples_ >= 1 && examples_ <= kMaxTruncation);
  const int K = examples_;
  C_RNNLayer& c = *net.n[0];
  const int H = c.hidden.size;
  inputs_.Resize(kSteps * K, c.input.size);
  states_.Resize(kSteps * K, H);
  // The newest example's weights are those of the copy of its fifth step;
  // only older examples' are read from the window.
  if (K > 1) weights_.Resize(K * H, H);
  held_.most = K;
  next_.most = K - 1;
  chain_.Resize(kSteps * K);
  back_.Resize(H);
  local_.Resize((kSteps * K - 1) * H);
}

void BpttRule::Step(C_RNN& net, int t, const KernelBuild&) {
  C_RNNLayer& C = *net.n[net.index];
  const int row = kSteps * next_.value + t;
  auto x = inputs_[row].Part(0, C.input.size);
  for (int a = 0; a < C.input.size; ++a) x[a] = C.input[a];
  auto h = states_[row].Part(0, C.hidden.size);
  for (int k = 0; k < C.hidden.size; ++k) h[k] = C.hidden[k];
}

void BpttRule::Adjust(C_RNN& net, const KernelBuild& kernels) {
  const int R = net.n.size;
  C_RNNLayer& S = *net.n[net.index];
  C_RNNLayer& D = *net.n[(net.index + 1) % R];
  const int H = S.hidden.size;
  const int O = S.output.size;
  const int K = examples_;
  const int slot = next_.value;
  // The example just run and the older ones that the window holds.
  const int examples = held_.value < K ? held_.value + 1 : K;
  // The state s_p, newest first: h_{4 - p mod 5} of the example p / 5 back.
  for (int p = 0; p < kSteps * examples; ++p)
    chain_[p] = kSteps * ((slot - p / kSteps + K) % K) + (kSteps - 1 - p % kSteps);
  adjust_output_layer(D, S, rate_);
  // g_0: the output error sent back through the output weights.
  for (int k = 0; k < H; ++k) {
    double s = 0.0;
    for (int u = 0; u < O; ++u) {
      const double delta = output_delta(S, u);
      s = ((rate_ * delta) * S.hidden_output[k][u]) + s;
    }
    back_[k] = s;
  }
  bptt_back_propagate_of(kernels)(D, S.hidden_hidden, weights_, inputs_, states_, chain_, examples,
                                  back_, local_);
  if (K > 1) {
    // The weights that this example ran with, for the examples after it.
    CMatrix::view kept = weights_.View().Rows(slot * H, H);
    for (int b = 0; b < H; ++b) {
      auto to = kept[b].Part(0, H);
      auto from = S.hidden_hidden[b].Part(0, H);
      for (int i = 0; i < H; ++i) to[i] = from[i];
    }
  }
  held_.value = examples;
  next_.value = (slot + 1) % K;
}
