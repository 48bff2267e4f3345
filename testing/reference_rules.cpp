// The learning rules' straightforward loops (testing/reference_rules.h);
// the formulas are those at the top of network/bptt.cpp, network/snap1.cpp
// and network/uoro.cpp.
#include "testing/reference_rules.h"

#include <cmath>
#include <utility>
#include <vector>

#include "network/output_layer.h"

namespace {
C_RNNLayer& copy_at(C_RNN& net, int offset) {
  const int R = net.n.size;
  return *net.n[(net.index + offset + R) % R];
}
}  // namespace

PlainBptt::PlainBptt(C_RNN&, double rate, int truncation) : rate_(rate), truncation_(truncation) {}

void PlainBptt::Step(C_RNN& net, int t) {
  C_RNNLayer& C = copy_at(net, 0);
  if (t == 0) {
    window_.emplace_back(new Example);
    Example& x = *window_.back();
    x.inputs.Resize(5, C.input.size);
    x.states.Resize(5, C.hidden.size);
    x.weights.Resize(C.hidden.size, C.hidden.size);
    if (static_cast<int>(window_.size()) > truncation_) window_.pop_front();
  }
  Example& x = *window_.back();
  for (int a = 0; a < C.input.size; ++a) x.inputs[t][a] = C.input[a];
  for (int k = 0; k < C.hidden.size; ++k) x.states[t][k] = C.hidden[k];
}

void PlainBptt::Adjust(C_RNN& net) {
  C_RNNLayer& S = copy_at(net, 0);
  C_RNNLayer& D = copy_at(net, 1);
  const int I = S.input.size, H = S.hidden.size, O = S.output.size;
  Example& newest = *window_.back();
  for (int b = 0; b < H; ++b)
    for (int i = 0; i < H; ++i) newest.weights[b][i] = S.hidden_hidden[b][i];
  adjust_output_layer(D, S, rate_);
  // The states newest first: h_4 ... h_0 of the newest example, then of the
  // one before, each with its inputs and its example's weights.
  std::vector<std::pair<Example*, int>> chain;
  for (auto x = window_.rbegin(); x != window_.rend(); ++x)
    for (int t = 4; t >= 0; --t) chain.emplace_back(x->get(), t);
  CVector<double> g(H), e(H);
  for (int k = 0; k < H; ++k) {
    double s = 0.0;
    for (int u = 0; u < O; ++u) s = ((rate_ * output_delta(S, u)) * S.hidden_output[k][u]) + s;
    g[k] = s;
  }
  // Transition c: the state c + 1 into the state c.
  const int T = static_cast<int>(chain.size()) - 1;
  for (int c = 0; c < T; ++c) {
    CMatrix& into = chain[c].first->states;
    const int t = chain[c].second;
    Example& from = *chain[c + 1].first;
    const int f = chain[c + 1].second;
    for (int i = 0; i < H; ++i) e[i] = ((1.0 - into[t][i]) * into[t][i]) * g[i];
    for (int i = 0; i < H; ++i) D.hidden_bias[i] = e[i] + D.hidden_bias[i];
    for (int a = 0; a < I; ++a)
      for (int i = 0; i < H; ++i)
        D.input_hidden[a][i] = (from.inputs[f][a] * e[i]) + D.input_hidden[a][i];
    for (int b = 0; b < H; ++b)
      for (int i = 0; i < H; ++i)
        D.hidden_hidden[b][i] = (from.states[f][b] * e[i]) + D.hidden_hidden[b][i];
    if (c == T - 1) break;
    for (int k = 0; k < H; ++k) {
      double s = 0.0;
      for (int i = 0; i < H; ++i) s = (from.weights[k][i] * e[i]) + s;
      g[k] = s;
    }
  }
}

PlainSnap1::PlainSnap1(C_RNN& net, double rate) : rate_(rate) {
  const int I = net.n[0]->input.size, H = net.n[0]->hidden.size;
  bias_diagonal.Resize(H);
  input_diagonal.Resize(I, H);
  hidden_diagonal.Resize(H, H);
}

void PlainSnap1::Step(C_RNN& net, int) {
  C_RNNLayer& C = copy_at(net, 0);
  C_RNNLayer& P = copy_at(net, -1);
  const int I = C.input.size, H = C.hidden.size;
  for (int i = 0; i < H; ++i) {
    const double f = (1.0 - C.hidden[i]) * C.hidden[i];
    const double w = P.hidden_hidden[i][i];
    bias_diagonal[i] = f * ((w * bias_diagonal[i]) + 1.0);
    for (int a = 0; a < I; ++a)
      input_diagonal[a][i] = f * ((w * input_diagonal[a][i]) + P.input[a]);
    for (int b = 0; b < H; ++b)
      hidden_diagonal[b][i] = f * ((w * hidden_diagonal[b][i]) + P.hidden[b]);
  }
}

void PlainSnap1::Adjust(C_RNN& net) {
  C_RNNLayer& S = copy_at(net, 0);
  C_RNNLayer& D = copy_at(net, 1);
  const int I = S.input.size, H = S.hidden.size, O = S.output.size;
  adjust_output_layer(D, S, rate_);
  for (int u = 0; u < O; ++u) {
    const double step = rate_ * output_delta(S, u);
    for (int i = 0; i < H; ++i) {
      const double z = S.hidden_output[i][u];
      D.hidden_bias[i] = (step * (z * bias_diagonal[i])) + D.hidden_bias[i];
    }
    for (int a = 0; a < I; ++a)
      for (int i = 0; i < H; ++i)
        D.input_hidden[a][i] =
            (step * (S.hidden_output[i][u] * input_diagonal[a][i])) + D.input_hidden[a][i];
    for (int b = 0; b < H; ++b)
      for (int i = 0; i < H; ++i)
        D.hidden_hidden[b][i] =
            (step * (S.hidden_output[i][u] * hidden_diagonal[b][i])) + D.hidden_hidden[b][i];
  }
}

PlainUoro::PlainUoro(C_RNN& net, double rate, std::uint32_t sign_seed)
    : signs(sign_seed), rate_(rate) {
  const int I = net.n[0]->input.size, H = net.n[0]->hidden.size;
  hidden_factor.Resize(H);
  bias_factor.Resize(H);
  input_factor.Resize(I, H);
  recurrent_factor.Resize(H, H);
}

void PlainUoro::Step(C_RNN& net, int) {
  C_RNNLayer& C = copy_at(net, 0);
  C_RNNLayer& P = copy_at(net, -1);
  const int I = C.input.size, H = C.hidden.size;
  CVector<double> f(H), pushed(H), v(H), g(H);
  for (int j = 0; j < H; ++j) {
    double s = 0.0;
    for (int k = 0; k < H; ++k) s = (P.hidden_hidden[k][j] * hidden_factor[k]) + s;
    f[j] = (1.0 - C.hidden[j]) * C.hidden[j];
    pushed[j] = f[j] * s;
  }
  for (int j = 0; j < H; ++j) v[j] = signs.Next() >= (1 << 30) ? 1.0 : -1.0;
  for (int j = 0; j < H; ++j) g[j] = v[j] * f[j];
  // The squares of every parameter's factor, row by row, then those of
  // every parameter's direct term.
  double tt = 0.0;
  for (int i = 0; i < H; ++i) tt = (bias_factor[i] * bias_factor[i]) + tt;
  for (int a = 0; a < I; ++a)
    for (int i = 0; i < H; ++i) tt = (input_factor[a][i] * input_factor[a][i]) + tt;
  for (int b = 0; b < H; ++b)
    for (int i = 0; i < H; ++i) tt = (recurrent_factor[b][i] * recurrent_factor[b][i]) + tt;
  double vf = 0.0;
  auto add_direct = [&](double x) {
    for (int i = 0; i < H; ++i) vf = ((g[i] * x) * (g[i] * x)) + vf;
  };
  add_direct(1.0);
  for (int a = 0; a < I; ++a) add_direct(P.input[a]);
  for (int b = 0; b < H; ++b) add_direct(P.hidden[b]);
  double fh = 0.0, vv = 0.0;
  for (int j = 0; j < H; ++j) fh = (pushed[j] * pushed[j]) + fh;
  for (int j = 0; j < H; ++j) vv = (v[j] * v[j]) + vv;
  const double r0 = std::sqrt((std::sqrt(tt) + 1e-7) / (std::sqrt(fh) + 1e-7));
  const double r1 = std::sqrt((std::sqrt(vf) + 1e-7) / (std::sqrt(vv) + 1e-7));
  for (int j = 0; j < H; ++j) hidden_factor[j] = (r0 * pushed[j]) + (r1 * v[j]);
  for (int i = 0; i < H; ++i) bias_factor[i] = (bias_factor[i] / r0) + ((g[i] * 1.0) / r1);
  for (int a = 0; a < I; ++a)
    for (int i = 0; i < H; ++i)
      input_factor[a][i] = (input_factor[a][i] / r0) + ((g[i] * P.input[a]) / r1);
  for (int b = 0; b < H; ++b)
    for (int i = 0; i < H; ++i)
      recurrent_factor[b][i] = (recurrent_factor[b][i] / r0) + ((g[i] * P.hidden[b]) / r1);
}

void PlainUoro::Adjust(C_RNN& net) {
  C_RNNLayer& S = copy_at(net, 0);
  C_RNNLayer& D = copy_at(net, 1);
  const int I = S.input.size, H = S.hidden.size, O = S.output.size;
  adjust_output_layer(D, S, rate_);
  double c = 0.0;
  for (int u = 0; u < O; ++u) {
    double s = 0.0;
    for (int k = 0; k < H; ++k) s = (S.hidden_output[k][u] * hidden_factor[k]) + s;
    c = ((rate_ * output_delta(S, u)) * s) + c;
  }
  for (int i = 0; i < H; ++i) D.hidden_bias[i] = (c * bias_factor[i]) + D.hidden_bias[i];
  for (int a = 0; a < I; ++a)
    for (int i = 0; i < H; ++i)
      D.input_hidden[a][i] = (c * input_factor[a][i]) + D.input_hidden[a][i];
  for (int b = 0; b < H; ++b)
    for (int i = 0; i < H; ++i)
      D.hidden_hidden[b][i] = (c * recurrent_factor[b][i]) + D.hidden_hidden[b][i];
}
