// The fast kernels of network/ against the straightforward loops of
// testing/reference_rnn.cpp: every element of every copy must carry the same
// bits, after whole training steps on the program's example stream and after
// each kernel alone on random states of assorted extents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "task/adder.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "testing/reference_rnn.h"

namespace {

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

std::string describe(const char* member, int copy, int i, int j, int k, double x, double y) {
  char text[200];
  std::snprintf(text, sizeof text, "copy %d %s[%d][%d][%d]: fast %a, reference %a", copy, member,
                i, j, k, x, y);
  return text;
}

// Walks the elements of two copies member by member and reports the first
// pair whose bits differ; empty when all agree.
class Comparison {
 public:
  explicit Comparison(int copy) : copy_(copy) {}
  const std::string& first() const { return first_; }

  void Vector(const char* name, CVector<double>& x, CVector<double>& y) {
    if (x.size != y.size) return Differ(name, -1, -1, -1, x.size, y.size);
    for (int i = 0; i < x.size; ++i)
      if (!same_bits(x[i], y[i])) return Differ(name, i, 0, 0, x[i], y[i]);
  }
  void Matrix(const char* name, CMatrix& x, CMatrix& y) {
    for (int i = 0; i < x.size1; ++i)
      for (int j = 0; j < x.size2; ++j)
        if (!same_bits(x[i][j], y[i][j])) return Differ(name, i, j, 0, x[i][j], y[i][j]);
  }
  void Tensor(const char* name, CTensor3& x, CTensor3& y) {
    for (int i = 0; i < x.size1; ++i)
      for (int j = 0; j < x.size2; ++j)
        for (int k = 0; k < x.size3; ++k)
          if (!same_bits(x[i][j][k], y[i][j][k]))
            return Differ(name, i, j, k, x[i][j][k], y[i][j][k]);
  }

 private:
  void Differ(const char* name, int i, int j, int k, double x, double y) {
    if (first_.empty()) first_ = describe(name, copy_, i, j, k, x, y);
  }
  int copy_;
  std::string first_;
};

// The first element in which the two networks differ, or empty.
std::string first_difference(C_RNN& fast, C_RNN& reference) {
  if (fast.index != reference.index) return "index differs";
  for (int c = 0; c < fast.n.size; ++c) {
    C_RNNLayer& x = *fast.n[c];
    C_RNNLayer& y = *reference.n[c];
    Comparison cmp(c);
    cmp.Vector("input", x.input, y.input);
    cmp.Vector("hidden", x.hidden, y.hidden);
    cmp.Vector("output", x.output, y.output);
    cmp.Vector("target", x.target, y.target);
    cmp.Vector("hidden_bias", x.hidden_bias, y.hidden_bias);
    cmp.Matrix("input_hidden", x.input_hidden, y.input_hidden);
    cmp.Matrix("hidden_hidden", x.hidden_hidden, y.hidden_hidden);
    cmp.Vector("output_bias", x.output_bias, y.output_bias);
    cmp.Matrix("input_output", x.input_output, y.input_output);
    cmp.Matrix("hidden_output", x.hidden_output, y.hidden_output);
    cmp.Matrix("bias_history", x.bias_history, y.bias_history);
    cmp.Tensor("input_history", x.input_history, y.input_history);
    cmp.Tensor("hidden_history", x.hidden_history, y.hidden_history);
    if (!cmp.first().empty()) return cmp.first();
  }
  return "";
}

class TrainingSteps : public ::testing::TestWithParam<int> {};

TEST_P(TrainingSteps, MatchTheReferenceBitForBit) {
  const int ring = GetParam();
  const std::uint32_t seed = 20240 + ring;
  seed_random(seed);
  std::unique_ptr<C_RNN> fast(new C_RNN(ring, kInputs, kHidden, kOutputs));
  seed_random(seed);
  std::unique_ptr<C_RNN> reference(new C_RNN(ring, kInputs, kHidden, kOutputs));
  ASSERT_EQ(first_difference(*fast, *reference), "");

  CVector<double> input(kInputs), target(kOutputs);
  double first_error = 0.0, last_error = 0.0;
  for (int example = 0; example < 2000; ++example) {
    make_example(input, target);
    double e_fast = fast->Evaluate(input, target);
    double e_reference = reference_evaluate(*reference, input, target);
    ASSERT_TRUE(same_bits(e_fast, e_reference))
        << "example " << example << ": error " << e_fast << " against " << e_reference;
    std::string difference = first_difference(*fast, *reference);
    ASSERT_EQ(difference, "") << "after example " << example;
    if (example == 0) first_error = e_fast;
    last_error = e_fast;
  }
  // The run did train: the comparison covered moving weights, not a still net.
  EXPECT_NE(first_error, last_error);
}

INSTANTIATE_TEST_SUITE_P(Rings, TrainingSteps, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "ring" + std::to_string(info.param);
                         });

// Random values in every member of every copy, the same in both networks.
void randomize_state(C_RNN& net, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> any(-1.0, 1.0), unit(0.0, 1.0);
  for (int c = 0; c < net.n.size; ++c) {
    C_RNNLayer& L = *net.n[c];
    for (CVector<double>* x : {&L.input, &L.hidden, &L.output, &L.target})
      for (int i = 0; i < x->size; ++i) (*x)[i] = unit(rng);
    for (CVector<double>* x : {&L.hidden_bias, &L.output_bias})
      for (int i = 0; i < x->size; ++i) (*x)[i] = any(rng);
    for (CMatrix* m : {&L.input_hidden, &L.hidden_hidden, &L.input_output, &L.hidden_output,
                       &L.bias_history})
      for (int i = 0; i < m->size1; ++i)
        for (int j = 0; j < m->size2; ++j) (*m)[i][j] = any(rng);
    for (CTensor3* t : {&L.input_history, &L.hidden_history})
      for (int i = 0; i < t->size1; ++i)
        for (int j = 0; j < t->size2; ++j)
          for (int k = 0; k < t->size3; ++k) (*t)[i][j][k] = any(rng);
  }
}

struct Extents {
  int ring, inputs, hiddens, outputs;
};

// What a failure report shows of the case.
void PrintTo(const Extents& e, std::ostream* os) {
  *os << "ring " << e.ring << ", " << e.inputs << " inputs, " << e.hiddens << " hidden, "
      << e.outputs << " outputs";
}

// Odd extents reach the ends of rows that a vector of four or eight doubles
// does not cover; 16 is the program's network; 1 the smallest one.
const Extents kExtents[] = {{2, 8, 16, 4}, {3, 8, 16, 4}, {2, 0, 1, 0}, {2, 2, 3, 1},
                            {3, 4, 5, 2},  {2, 6, 7, 3},  {4, 3, 9, 2}, {2, 5, 17, 6},
                            {3, 1, 33, 1}};

class Kernels : public ::testing::TestWithParam<Extents> {
 protected:
  void SetUp() override {
    const Extents& e = GetParam();
    fast.reset(new C_RNN(e.ring, e.inputs, e.hiddens, e.outputs));
    reference.reset(new C_RNN(e.ring, e.inputs, e.hiddens, e.outputs));
    randomize_state(*fast, 99 + e.hiddens);
    randomize_state(*reference, 99 + e.hiddens);
  }
  std::unique_ptr<C_RNN> fast, reference;
};

// The recursion and the adjustment, each against its reference, run one
// after the other at every ring position on the same two states.
TEST_P(Kernels, RecursionAndAdjustment) {
  const struct {
    const char* name;
    void (C_RNN::*fast)();
    void (*reference)(C_RNN&);
  } kernels[] = {{"sensitivity recursion", &C_RNN::ComputeHistoryTensor, reference_compute_history},
                 {"adjustment", &C_RNN::AdjustWeights, reference_adjust_weights}};
  for (const auto& k : kernels) {
    for (int p = 0; p < fast->n.size; ++p) {
      fast->index = reference->index = p;
      (fast.get()->*k.fast)();
      k.reference(*reference);
      ASSERT_EQ(first_difference(*fast, *reference), "") << k.name << ", ring position " << p;
    }
  }
}

TEST_P(Kernels, ForwardPassIntoAnyLength) {
  const int H = GetParam().hiddens;
  // The next copy's own state, and vectors shorter and longer than it: the
  // pass writes only the units that both have.
  for (int length : {H, H - 1, H + 2, 0}) {
    if (length < 0) continue;
    CVector<double> into_fast(length), into_reference(length);
    for (int j = 0; j < length; ++j) into_fast[j] = into_reference[j] = -3.0 - j;
    C_RNNLayer& x = *fast->n[0];
    C_RNNLayer& y = *reference->n[0];
    x.Evaluate(into_fast);
    reference_forward(y, into_reference);
    Comparison cmp(0);
    cmp.Vector("next hidden", into_fast, into_reference);
    ASSERT_EQ(cmp.first(), "") << "length " << length;
    ASSERT_EQ(first_difference(*fast, *reference), "") << "length " << length;
  }
  fast->n[0]->Evaluate(fast->n[1]->hidden);
  reference_forward(*reference->n[0], reference->n[1]->hidden);
  ASSERT_EQ(first_difference(*fast, *reference), "");
}

std::string extents_name(const ::testing::TestParamInfo<Extents>& info) {
  const Extents& e = info.param;
  return "ring" + std::to_string(e.ring) + "_I" + std::to_string(e.inputs + 1) + "_H" +
         std::to_string(e.hiddens) + "_O" + std::to_string(e.outputs + 1);
}

INSTANTIATE_TEST_SUITE_P(Extents, Kernels, ::testing::ValuesIn(kExtents), extents_name);

}  // namespace
