// The rtrl rule (letters as in network/rnn.h): the program's training step.
// Each step carries the full sensitivities of the current copy from the one
// before it (the recursion at the top of network/sensitivity.cpp); the
// adjustment of D, the copy after the fifth step, takes every copy but D at
// eta = 1, 0.25, 0.0625, ... newest first (at the top of
// network/adjustment.cpp, its output layer's step in
// network/output_layer.h). At a rate other than 1 the step goes into a
// receiving copy R whose parameters start at zero, and then
//   D.parameter = (rate R.parameter) + D.parameter
// for every parameter, so that with a ring above two the older copies still
// come in at 0.25 per step back.
#include "network/rtrl.h"

#include "network/kernel_builds.h"
#include "network/kernel_support.h"

namespace {

// Every parameter of R set to zero.
void zero_parameters(C_RNNLayer& R) {
  auto zero_vector = [](CVector<double>& v) {
    for (int x = 0; x < v.size; ++x) v[x] = 0.0;
  };
  auto zero_matrix = [](CMatrix& m) {
    for (int x = 0; x < m.size1; ++x) {
      auto row = m[x].Part(0, m.size2);
      for (int y = 0; y < m.size2; ++y) row[y] = 0.0;
    }
  };
  zero_vector(R.hidden_bias);
  zero_matrix(R.input_hidden);
  zero_matrix(R.hidden_hidden);
  zero_vector(R.output_bias);
  zero_matrix(R.input_output);
  zero_matrix(R.hidden_output);
}

// d[x] = (rate r[x]) + d[x] over one vector of parameters.
RTRL_INLINE void add_scaled_vector(CVector<double>& d, CVector<double>& r, double rate) {
  auto dv = d.Part(0, d.size);
  auto rv = r.Part(0, d.size);
  for (int x = 0; x < dv.size; ++x) dv[x] = (rate * rv[x]) + dv[x];
}

// The same over a matrix, row by row.
RTRL_INLINE void add_scaled_matrix(CMatrix& d, CMatrix& r, double rate) {
  for (int x = 0; x < d.size1; ++x) {
    auto dr = d[x].Part(0, d.size2);
    auto rr = r[x].Part(0, d.size2);
    for (int y = 0; y < dr.size2; ++y) dr[y] = (rate * rr[y]) + dr[y];
  }
}

// D.parameter = (rate R.parameter) + D.parameter, for every parameter.
template <class Build>
RTRL_LOOP_KERNEL void add_scaled_parameters(C_RNNLayer& D, C_RNNLayer& R, double rate) {
  add_scaled_vector(D.hidden_bias, R.hidden_bias, rate);
  add_scaled_matrix(D.input_hidden, R.input_hidden, rate);
  add_scaled_matrix(D.hidden_hidden, R.hidden_hidden, rate);
  add_scaled_vector(D.output_bias, R.output_bias, rate);
  add_scaled_matrix(D.input_output, R.input_output, rate);
  add_scaled_matrix(D.hidden_output, R.hidden_output, rate);
}

}  // namespace

RTRL_RULE_KERNEL(add_scaled_parameters, (C_RNNLayer & D, C_RNNLayer& R, double rate), (D, R, rate))

RtrlRule::RtrlRule(C_RNN& net, double rate) : rate_(rate) {
  if (rate != 1.0) {
    C_RNNLayer& c = *net.n[0];
    receiver_.reset(
        new C_RNNLayer(c.input.size, c.hidden.size, c.output.size, Sensitivities::kNone));
    scaled_adjust_ = &RtrlRule::AdjustScaled;
  }
}

void RtrlRule::AdjustScaled(RtrlRule& rule, C_RNN& net, const KernelBuild& kernels) {
  // The program's step into the receiving copy, which takes the place of
  // the copy after the fifth step for the call; then that copy takes it
  // times the rate.
  const int h = (net.index + 1) % net.n.size;
  C_RNNLayer* D = net.n[h];
  zero_parameters(*rule.receiver_);
  net.n[h] = rule.receiver_.get();
  net.AdjustWeights(kernels);
  net.n[h] = D;
  add_scaled_parameters_of(kernels)(*D, *rule.receiver_, rule.rate_);
}
