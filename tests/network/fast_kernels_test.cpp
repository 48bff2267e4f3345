// The fast kernels of network/ against the straightforward loops of
// testing/reference_rnn.cpp: every element of every copy must carry the same
// bits, after whole training steps on the program's example stream and after
// each kernel alone on random states of assorted extents.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "testing/layer_members.h"
#include "testing/reference_rnn.h"

namespace {

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

std::string describe(const char* member, int copy, int i, int j, int k, double x, double y) {
  char text[200];
  std::snprintf(text, sizeof text, "copy %d %s[%d][%d][%d]: fast %a, reference %a", copy, member, i,
                j, k, x, y);
  return text;
}

// Compares members of two copies element by element and keeps the first
// pair whose extents or bits differ; empty when all agree.
class Comparison {
 public:
  explicit Comparison(int copy) : copy_(copy) {}
  const std::string& first() const { return first_; }

  template <class Member>
  void Compare(const char* name, Member& x, Member& y) {
    if (!first_.empty()) return;
    const std::array<int, 3> ex = extents_of(x), ey = extents_of(y);
    if (ex != ey) {
      for (int d = 0; d < 3; ++d)
        if (ex[d] != ey[d]) return Differ(name, -1, -1, -1, ex[d], ey[d]);
    }
    for_each_element(x, [&](double& a, int i, int j, int k) {
      double b = element_at(y, i, j, k);
      if (!same_bits(a, b)) Differ(name, i, j, k, a, b);
    });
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
    Comparison cmp(c);
    for_each_member(
        [&](const char* name, MemberKind, auto& x, auto& y) { cmp.Compare(name, x, y); },
        *fast.n[c], *reference.n[c]);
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

// Random values in every member of every copy, the same in both networks:
// activations in [0, 1), parameters and sensitivities in [-1, 1).
void randomize_state(C_RNN& net, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> any(-1.0, 1.0), unit(0.0, 1.0);
  for (int c = 0; c < net.n.size; ++c) {
    for_each_member(
        [&](const char*, MemberKind kind, auto& member) {
          for_each_element(member, [&](double& x, int, int, int) {
            x = kind == MemberKind::kActivation ? unit(rng) : any(rng);
          });
        },
        *net.n[c]);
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
// does not cover; 16 is the program's network; 1 the smallest one; 22 takes
// a block of 16 units, one of 4 and two units alone, its rows of one member
// four at a time and then a pair.
const Extents kExtents[] = {{2, 8, 16, 4}, {3, 8, 16, 4}, {2, 0, 1, 0}, {2, 2, 3, 1},
                            {3, 4, 5, 2},  {2, 6, 7, 3},  {4, 3, 9, 2}, {2, 5, 17, 6},
                            {2, 3, 22, 2}, {3, 1, 33, 1}};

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
    cmp.Compare("next hidden", into_fast, into_reference);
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
