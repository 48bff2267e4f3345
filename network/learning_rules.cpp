// What the learning rules share: their names, what each needs of the
// network, the output layer's step and the program's rule at any rate.
#include "network/learning_rules.h"

#include "network/kernel_builds.h"
#include "network/kernel_support.h"

const char* learning_rule_name(LearningRule rule) {
  return kLearningRuleNames[static_cast<int>(rule)];
}

bool learning_rule_from_name(const std::string& name, LearningRule* rule) {
  for (int r = 0; r < 4; ++r) {
    if (name == kLearningRuleNames[r]) {
      *rule = static_cast<LearningRule>(r);
      return true;
    }
  }
  return false;
}

Sensitivities sensitivities_for(LearningRule rule) {
  return rule == LearningRule::kRtrl ? Sensitivities::kFull : Sensitivities::kNone;
}

std::uint32_t uoro_sign_seed(std::uint32_t seed) { return seed ^ 0x9e3779b9u; }

ChosenRule::ChosenRule(LearningRule rule, C_RNN& net, double rate, std::uint32_t sign_seed)
    : which_(rule) {
  switch (rule) {
    case LearningRule::kRtrl: rtrl_.reset(new RtrlRule(net, rate)); break;
    case LearningRule::kBptt: bptt_.reset(new BpttRule(net, rate)); break;
    case LearningRule::kSnap1: snap1_.reset(new Snap1Rule(net, rate)); break;
    case LearningRule::kUoro: uoro_.reset(new UoroRule(net, rate, sign_seed)); break;
  }
}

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

RTRL_KERNEL_BUILDS(add_scaled_parameters)

RtrlRule::RtrlRule(C_RNN& net, double rate) : rate_(rate) {
  if (rate != 1.0) {
    C_RNNLayer& c = *net.n[0];
    receiver_.reset(
        new C_RNNLayer(c.input.size, c.hidden.size, c.output.size, Sensitivities::kNone));
  }
}

void RtrlRule::Adjust(C_RNN& net, const KernelBuild& kernels) {
  if (!receiver_) {
    net.AdjustWeights(kernels);
    return;
  }
  // The program's step into the receiving copy, which takes the place of
  // the copy after the fifth step for the call; then that copy takes it
  // times the rate.
  const int h = (net.index + 1) % net.n.size;
  C_RNNLayer* D = net.n[h];
  zero_parameters(*receiver_);
  net.n[h] = receiver_.get();
  net.AdjustWeights(kernels);
  net.n[h] = D;
  kernels.add_scaled_parameters(*D, *receiver_, rate_);
}
