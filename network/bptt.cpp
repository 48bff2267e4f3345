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

#include "network/kernel_builds.h"
#include "network/kernel_support.h"
#include "network/output_layer.h"

namespace {

constexpr int kSteps = 5;

// The backward pass and the hidden layer's increments, for the recorded
// states x [5][I] and h [5][H]; g holds g_4 on entry.
template <class Build>
RTRL_LOOP_KERNEL void bptt_back_propagate(C_RNNLayer& D, C_RNNLayer& S, CMatrix& x, CMatrix& h,
                                          CVector<double>& g, CVector<double>& e) {
  const int I = D.input.size;
  const int H = D.hidden.size;
  auto gv = g.Part(0, H);
  auto ev = e.Part(0, H);
  auto bias = D.hidden_bias.Part(0, H);
  for (int t = kSteps - 1; t >= 1; --t) {
    auto y = h[t].Part(0, H);
    for (int i = 0; i < H; ++i) ev[i] = ((1.0 - y[i]) * y[i]) * gv[i];
    for (int i = 0; i < H; ++i) bias[i] = ev[i] + bias[i];
    auto xt = x[t - 1].Part(0, I);
    for (int a = 0; a < I; ++a) {
      const double xa = xt[a];
      auto row = D.input_hidden[a].Part(0, H);
      for (int i = 0; i < H; ++i) row[i] = (xa * ev[i]) + row[i];
    }
    auto hp = h[t - 1].Part(0, H);
    for (int b = 0; b < H; ++b) {
      const double hb = hp[b];
      auto row = D.hidden_hidden[b].Part(0, H);
      for (int i = 0; i < H; ++i) row[i] = (hb * ev[i]) + row[i];
    }
    if (t == 1) break;
    for (int k = 0; k < H; ++k) {
      auto w = S.hidden_hidden[k].Part(0, H);
      double s = 0.0;
      for (int i = 0; i < H; ++i) s = (w[i] * ev[i]) + s;
      gv[k] = s;
    }
  }
}

}  // namespace

RTRL_RULE_KERNEL(bptt_back_propagate,
                 (C_RNNLayer & D, C_RNNLayer& S, CMatrix& x, CMatrix& h, CVector<double>& g,
                  CVector<double>& e),
                 (D, S, x, h, g, e))

BpttRule::BpttRule(C_RNN& net, double rate) : rate_(rate) {
  C_RNNLayer& c = *net.n[0];
  inputs_.Resize(kSteps, c.input.size);
  states_.Resize(kSteps, c.hidden.size);
  back_.Resize(c.hidden.size);
  local_.Resize(c.hidden.size);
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
