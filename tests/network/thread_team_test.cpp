// The team of threads (network/thread_team.h) and one training shared by
// it: every part of every call runs once and is done when Run returns, the
// kernels' parts cover every row once, and a training gives the same bits
// at every size of team, for every build of the kernels that runs here.
// These are the tests that the ThreadSanitizer preset runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/kernel_builds.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "network/thread_team.h"
#include "testing/kernel_build_cases.h"
#include "testing/layer_members.h"

namespace {

// Every part once a call, with the team's size as parts, part 0 on the
// calling thread; what the parts wrote is all there when Run returns (a
// plain write each, which ThreadSanitizer checks for order).
TEST(ThreadTeam, EveryPartOnceEachCallAndDoneOnReturn) {
  for (int size : {1, 2, 3, 8, 33}) {
    CThreadTeam team(size);
    ASSERT_EQ(team.Size(), size);
    std::vector<int> runs(size, 0), parts_seen(size, 0);
    std::vector<std::thread::id> ran_on(size);
    for (int call = 1; call <= 300; ++call) {
      team.Run([&](int part, int parts) {
        runs[part] += 1;
        parts_seen[part] = parts;
        ran_on[part] = std::this_thread::get_id();
      });
      for (int p = 0; p < size; ++p) {
        ASSERT_EQ(runs[p], call) << "size " << size << ", part " << p;
        ASSERT_EQ(parts_seen[p], size) << "size " << size << ", part " << p;
      }
    }
    EXPECT_EQ(ran_on[0], std::this_thread::get_id()) << "size " << size;
    for (int p = 1; p < size; ++p) EXPECT_NE(ran_on[p], ran_on[0]) << "size " << size;
  }
}

// A call after a pause long enough for the threads to block wakes them all.
TEST(ThreadTeam, WakesThreadsThatBlocked) {
  CThreadTeam team(4);
  std::vector<int> runs(4, 0);
  for (int call = 1; call <= 3; ++call) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    team.Run([&](int part, int) { runs[part] += 1; });
    EXPECT_EQ(runs, std::vector<int>(4, call));
  }
}

// The runs of rows of the sensitivity update: in order, from the first row
// to the last, each starting on a multiple of four rows of its member; and
// the members of the adjustment likewise, none left out.
TEST(ThreadTeam, PartsCoverEveryRowInRunsOfFour) {
  const struct {
    int members, H;
  } shapes[] = {{4, 1}, {5, 3}, {12, 9}, {36, 32}, {68, 64}, {13, 22}, {132, 128}};
  for (const auto& s : shapes) {
    for (int parts : {1, 2, 3, 8, 15, 200}) {
      const std::string at = std::to_string(s.members) + " members of " + std::to_string(s.H) +
                             ", " + std::to_string(parts) + " parts";
      EXPECT_EQ(row_part_start(s.members, s.H, 0, parts), 0) << at;
      EXPECT_EQ(row_part_start(s.members, s.H, parts, parts),
                static_cast<long long>(s.members) * s.H)
          << at;
      EXPECT_EQ(part_start(s.members, 0, parts), 0) << at;
      EXPECT_EQ(part_start(s.members, parts, parts), s.members) << at;
      long long widest = 0;
      for (int p = 0; p < parts; ++p) {
        const long long g0 = row_part_start(s.members, s.H, p, parts);
        const long long g1 = row_part_start(s.members, s.H, p + 1, parts);
        ASSERT_LE(g0, g1) << at << ", part " << p;
        ASSERT_EQ((g0 % s.H) % 4, 0) << at << ", part " << p;
        ASSERT_LE(part_start(s.members, p, parts), part_start(s.members, p + 1, parts)) << at;
        if (g1 - g0 > widest) widest = g1 - g0;
      }
      // Even: no part more than its share and a run of four rows.
      EXPECT_LE(widest, static_cast<long long>(s.members) * s.H / parts + 4) << at;
    }
  }
}

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// The first element of any copy in which the two networks' bits differ.
std::string first_difference(C_RNN& a, C_RNN& b) {
  if (a.index != b.index) return "index differs";
  for (int c = 0; c < a.n.size; ++c) {
    const std::string first = first_bit_difference(*a.n[c], *b.n[c]);
    if (!first.empty()) return "copy " + std::to_string(c) + " " + first;
  }
  return "";
}

struct TrainingCase {
  const char* build;
  int hidden, ring;
};

void PrintTo(const TrainingCase& c, std::ostream* os) {
  *os << c.build << ", " << c.hidden << " hidden, ring " << c.ring;
}

class ThreadedTraining : public ::testing::TestWithParam<TrainingCase> {};

// A few hundred examples of one seed, alone and on teams of 2, 3 and 8: the
// error of every example and every element of every copy afterwards carry
// the same bits.
TEST_P(ThreadedTraining, SameBitsAtEveryTeamSize) {
  TAKE_BUILD(build, GetParam().build);
  const int H = GetParam().hidden, ring = GetParam().ring;
  const int inputs = 2, outputs = 3, examples = 300;
  RandomSource source_alone(7), source_shared(7), stream(11);
  C_RNN alone(ring, inputs, H, outputs, source_alone);
  std::vector<std::vector<double>> in(examples, std::vector<double>(inputs)),
      out(examples, std::vector<double>(outputs));
  CVector<double> input(inputs), target(outputs);
  std::vector<double> errors;
  for (int e = 0; e < examples; ++e) {
    for (int a = 0; a < inputs; ++a) input[a] = (stream.Next() & 1) ? 0.9 : 0.1;
    for (int u = 0; u < outputs; ++u) target[u] = (stream.Next() & 1) ? 0.9 : 0.1;
    for (int a = 0; a < inputs; ++a) in[e][a] = input[a];
    for (int u = 0; u < outputs; ++u) out[e][u] = target[u];
    errors.push_back(alone.Evaluate(input, target, *build));
  }
  EXPECT_NE(errors.front(), errors.back()) << "the run trains";
  for (int size : {1, 2, 3, 8}) {
    RandomSource source(7);
    C_RNN shared(ring, inputs, H, outputs, source);
    CThreadTeam team(size);
    const CThreadTeamScope scope(&team);
    for (int e = 0; e < examples; ++e) {
      for (int a = 0; a < inputs; ++a) input[a] = in[e][a];
      for (int u = 0; u < outputs; ++u) target[u] = out[e][u];
      const double error = shared.Evaluate(input, target, *build);
      ASSERT_TRUE(same_bits(error, errors[e]))
          << size << " threads, example " << e << ": " << error << " against " << errors[e];
    }
    EXPECT_EQ(first_difference(shared, alone), "") << size << " threads";
  }
}

std::vector<TrainingCase> training_cases() {
  std::vector<TrainingCase> cases;
  for (const char* build : kBuildNames)
    for (TrainingCase c : {TrainingCase{"", 32, 2}, TrainingCase{"", 32, 3},
                           TrainingCase{"", 16, 2}, TrainingCase{"", 13, 3}}) {
      c.build = build;
      cases.push_back(c);
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Each, ThreadedTraining, ::testing::ValuesIn(training_cases()),
                         [](const ::testing::TestParamInfo<TrainingCase>& info) {
                           return std::string(info.param.build) + "_H" +
                                  std::to_string(info.param.hidden) + "_ring" +
                                  std::to_string(info.param.ring);
                         });

}  // namespace
