// The fast kernels of network/ against the straightforward loops of
// testing/reference_rnn.cpp: every element of every copy must carry the same
// bits, after whole training steps on the program's example stream and after
// each kernel alone on random states of assorted extents, for every build of
// the kernels that this processor runs, each called by its name.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/kernel_builds.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "testing/kernel_build_cases.h"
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

TEST(KernelBuilds, TheProgramRunsTheWidestThatRunsHere) {
  int count = 0;
  const KernelBuild* builds = kernel_builds(count);
  // All three, widest first, or the baseline alone.
  std::vector<std::string> names;
  for (int b = 0; b < count; ++b) names.push_back(builds[b].name);
  const std::vector<std::string> all = {"avx512", "avx2", "baseline"};
  if (count == 1)
    EXPECT_EQ(names, std::vector<std::string>{"baseline"});
  else
    EXPECT_EQ(names, all);
  ASSERT_TRUE(builds[count - 1].runs_here()) << "the baseline runs everywhere";
  const KernelBuild* widest = nullptr;
  for (int b = 0; b < count && widest == nullptr; ++b)
    if (builds[b].runs_here()) widest = &builds[b];
  EXPECT_EQ(&loaded_kernels(), widest) << "loaded: " << loaded_kernels().name;
  for (int b = 0; b < count; ++b) EXPECT_EQ(find_kernel_build(builds[b].name), &builds[b]);
  // Each build knows its place, by which the rules' kernels find theirs.
  for (int b = 0; b < count; ++b) EXPECT_EQ(builds[b].index, b) << builds[b].name;
  EXPECT_EQ(find_kernel_build("avx"), nullptr);
  EXPECT_EQ(find_kernel_build(""), nullptr);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // What the processor says, asked here apart from the table.
  if (count == 3) {
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    const bool avx2 = __builtin_cpu_supports("avx2");
    EXPECT_EQ(builds[0].runs_here(), avx512);
    EXPECT_EQ(builds[1].runs_here(), avx2);
    EXPECT_STREQ(loaded_kernels().name, avx512 ? "avx512" : avx2 ? "avx2" : "baseline");
  }
#endif
}

struct StepCase {
  const char* build;
  int ring;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.build << ", ring " << c.ring; }

class TrainingSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(TrainingSteps, SameBitsAsReference) {
  TAKE_BUILD(build, GetParam().build);
  const int ring = GetParam().ring;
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
    double e_fast = fast->Evaluate(input, target, *build);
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

std::vector<StepCase> step_cases() {
  std::vector<StepCase> cases;
  for (const char* build : kBuildNames)
    for (int ring : {2, 3}) cases.push_back({build, ring});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Each, TrainingSteps, ::testing::ValuesIn(step_cases()),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                           return std::string(info.param.build) + "_ring" +
                                  std::to_string(info.param.ring);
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
// does not cover, where the last vector ends at the last unit and computes
// some units again; 16 is the program's network; 1 the smallest one, and
// below 4 the units go one by one; 22 takes a block of 16 units, one of 4
// and a last vector of four (of eight: two and a last one), its rows of one
// member four at a time and then a pair; 32 and 64 blocks of four vectors of
// eight alone, 33 and 45 with a last vector besides, 13 a member of three
// runs of four rows and one left; 72 takes every row of a member through one
// block before the next (past 64 units) and a last vector of eight, and its
// nine outputs (the stop unit one of them) fill one vector of eight outputs of
// the AVX-512 adjustment and a lane of a second.
const Extents kExtents[] = {
    {2, 8, 16, 4}, {3, 8, 16, 4}, {2, 0, 1, 0},  {2, 2, 3, 1},  {2, 1, 4, 2},  {3, 4, 5, 2},
    {2, 6, 7, 3},  {2, 1, 8, 5},  {4, 3, 9, 2},  {2, 2, 13, 6}, {2, 5, 17, 6}, {2, 3, 22, 2},
    {2, 2, 32, 4}, {3, 1, 33, 1}, {2, 2, 45, 7}, {2, 1, 64, 5}, {2, 1, 72, 8}};

struct KernelCase {
  const char* build;
  Extents extents;
};

void PrintTo(const KernelCase& c, std::ostream* os) {
  *os << c.build << ", ";
  PrintTo(c.extents, os);
}

class Kernels : public ::testing::TestWithParam<KernelCase> {
 protected:
  void SetUp() override {
    const Extents& e = GetParam().extents;
    fast.reset(new C_RNN(e.ring, e.inputs, e.hiddens, e.outputs));
    reference.reset(new C_RNN(e.ring, e.inputs, e.hiddens, e.outputs));
    randomize_state(*fast, 99 + e.hiddens);
    randomize_state(*reference, 99 + e.hiddens);
  }
  std::unique_ptr<C_RNN> fast, reference;
};

// ComputeHistoryTensor (the recursion) and AdjustWeights (the adjustment)
// give the bits of their references, each run at every ring position in
// turn on the same two states.
TEST_P(Kernels, HistoryAdjustSameBits) {
  TAKE_BUILD(build, GetParam().build);
  const struct {
    const char* name;
    void (C_RNN::*fast)(const KernelBuild&);
    void (*reference)(C_RNN&);
  } kernels[] = {{"sensitivity recursion", &C_RNN::ComputeHistoryTensor, reference_compute_history},
                 {"adjustment", &C_RNN::AdjustWeights, reference_adjust_weights}};
  for (const auto& k : kernels) {
    for (int p = 0; p < fast->n.size; ++p) {
      fast->index = reference->index = p;
      (fast.get()->*k.fast)(*build);
      k.reference(*reference);
      ASSERT_EQ(first_difference(*fast, *reference), "") << k.name << ", ring position " << p;
    }
  }
}

// The same in parts, as a team of threads runs them (network/kernel_builds.h),
// each part called alone and the parts in reverse order: together they
// write every element once, with the reference's bits.
TEST_P(Kernels, InParts) {
  TAKE_BUILD(build, GetParam().build);
  for (int parts : {2, 3, 7, 40}) {
    for (int p = 0; p < fast->n.size; ++p) {
      fast->index = reference->index = p;
      const int R = fast->n.size;
      C_RNNLayer& C = *fast->n[p];
      C_RNNLayer& P = *fast->n[(p + R - 1) % R];
      for (int part = parts - 1; part >= 0; --part) build->compute_history(C, P, part, parts);
      reference_compute_history(*reference);
      ASSERT_EQ(first_difference(*fast, *reference), "")
          << "sensitivity recursion in " << parts << " parts, ring position " << p;
      for (int part = parts - 1; part >= 0; --part) build->adjust_weights(*fast, part, parts);
      reference_adjust_weights(*reference);
      ASSERT_EQ(first_difference(*fast, *reference), "")
          << "adjustment in " << parts << " parts, ring position " << p;
    }
  }
}

TEST_P(Kernels, ForwardIntoAnyLength) {
  TAKE_BUILD(build, GetParam().build);
  const int H = GetParam().extents.hiddens;
  // The next copy's own state, and vectors shorter and longer than it: the
  // pass writes only the units that both have.
  for (int length : {H, H - 1, H + 2, 0}) {
    if (length < 0) continue;
    CVector<double> into_fast(length), into_reference(length);
    for (int j = 0; j < length; ++j) into_fast[j] = into_reference[j] = -3.0 - j;
    C_RNNLayer& x = *fast->n[0];
    C_RNNLayer& y = *reference->n[0];
    x.Evaluate(into_fast, *build);
    reference_forward(y, into_reference);
    Comparison cmp(0);
    cmp.Compare("next hidden", into_fast, into_reference);
    ASSERT_EQ(cmp.first(), "") << "length " << length;
    ASSERT_EQ(first_difference(*fast, *reference), "") << "length " << length;
  }
  fast->n[0]->Evaluate(fast->n[1]->hidden, *build);
  reference_forward(*reference->n[0], reference->n[1]->hidden);
  ASSERT_EQ(first_difference(*fast, *reference), "");
}

// The hand-over copies the six parameter members and nothing else.
TEST_P(Kernels, HandOverOfParameters) {
  TAKE_BUILD(build, GetParam().build);
  C_RNNLayer& to = *fast->n[1];
  to.FillWeights(fast->n[0], *build);
  C_RNNLayer& from = *reference->n[0];
  C_RNNLayer& kept = *reference->n[1];
  std::string first;
  for_each_member(
      [&](const char* name, MemberKind kind, auto& x, auto& y, auto& z) {
        Comparison cmp(1);
        cmp.Compare(name, x, kind == MemberKind::kParameter ? y : z);
        if (first.empty()) first = cmp.first();
      },
      to, from, kept);
  EXPECT_EQ(first, "");
}

std::vector<KernelCase> kernel_cases() {
  std::vector<KernelCase> cases;
  for (const char* build : kBuildNames)
    for (const Extents& e : kExtents) cases.push_back({build, e});
  return cases;
}

std::string kernel_case_name(const ::testing::TestParamInfo<KernelCase>& info) {
  const Extents& e = info.param.extents;
  return std::string(info.param.build) + "_r" + std::to_string(e.ring) + "_I" +
         std::to_string(e.inputs + 1) + "_H" + std::to_string(e.hiddens) + "_O" +
         std::to_string(e.outputs + 1);
}

INSTANTIATE_TEST_SUITE_P(Each, Kernels, ::testing::ValuesIn(kernel_cases()), kernel_case_name);

}  // namespace
