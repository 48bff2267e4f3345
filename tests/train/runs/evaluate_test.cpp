// --evaluate: a hand-built network gives the answers worked out for it,
// and every pair of addends starts from the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/files.h"
#include "tests/train/runs/command_line.h"
#include "train/files/checkpoint_file.h"

namespace {

// A network that answers each sum with its first addend: the output unit
// of sum bit u copies input a_u, the stop unit gives 0.1, the hidden units
// play no part. The outputs are then 0.9 and 0.1 (an input of 0.9 or 0.1,
// a weight w and a bias -w/2 give sigmoid(+-0.4 w) = 0.9 or 0.1 for
// w = ln 9 / 2), so a pair is right only when b is 0, and each wrong bit
// adds 0.5 * 0.8^2 = 0.32 to the error.
TEST(Evaluate, HandBuiltNetworkGivesTheAnswersWorkedOut) {
  ScratchDir dir;
  const std::string file = in(dir, "saved.ckpt");
  // A checkpoint of the right shape, every value then set by hand.
  ASSERT_EQ(train({"--seed", "1", "--hidden", "2", "--report", "10", "--examples", "10", "--save",
                   file, "--quiet"})
                .status,
            0);
  Checkpoint c;
  ASSERT_EQ(load_checkpoint(file, &c), "");
  const double w = std::log(9.0) / 2;
  for (CheckpointSection& s : c.sections) {
    if (s.name.rfind("copy", 0) != 0) continue;
    for (CheckpointField& f : s.fields) {
      for (double& v : f.doubles) v = 0.0;
      if (f.name == "input_output")  // [9][5]
        for (int u = 0; u < 4; ++u) f.doubles[u * 5 + u] = w;
      if (f.name == "output_bias") {
        for (int u = 0; u < 4; ++u) f.doubles[u] = -w / 2;
        f.doubles[4] = -std::log(9.0) / 5;  // sigmoid: 0.1
      }
    }
  }
  ASSERT_EQ(save_checkpoint(file, c), "");
  const Result r = train({"--evaluate", file, "--svg", in(dir, "grid.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_in(r.out);
  ASSERT_GE(lines.size(), 25u);
  EXPECT_EQ(lines[0], "# checkpoint '" + file +
                          "': seed 1, 10 examples trained, 2 hidden units, rtrl at rate 1");
  EXPECT_EQ(lines[2], "# accuracy 0.0625: 16 of 256 pairs right");
  EXPECT_EQ(lines[3], "# right answers per pair of addends, each pair once");
  for (int a = 0; a < 16; ++a) {
    char row[80];
    std::snprintf(row, sizeof row, "# %4d  .", a);
    std::string expected = row;
    for (int b = 1; b < 16; ++b) expected += "  #";
    EXPECT_EQ(lines[5 + a], expected);
  }
  EXPECT_EQ(lines[23], "# wrong pairs: 240");
  EXPECT_EQ(lines[24], "#    a    b  a+b  answer     error");
  ASSERT_EQ(lines.size(), 25u + 240u);
  size_t at = 25;
  for (int a = 0; a < 16; ++a)
    for (int b = 1; b < 16; ++b) {
      const int sum = (a + b) & 15;
      const int wrong_bits = __builtin_popcount(static_cast<unsigned>(a ^ sum));
      char row[80];
      std::snprintf(row, sizeof row, "%6d %4d %4d %7d %9.6f", a, b, sum, a, 0.32 * wrong_bits);
      EXPECT_EQ(lines[at++], row);
    }
  // The heat map: one cell per pair, green for b = 0, red for the rest.
  const std::string svg = read_file(in(dir, "grid.svg"));
  EXPECT_NE(svg.find("<title>3 + 0 = 3 (mod 16): 1 of 1 right</title>"), std::string::npos);
  EXPECT_NE(svg.find("<title>3 + 1 = 4 (mod 16): 0 of 1 right</title>"), std::string::npos);
  // The weights are frozen: the file is as it was, and a second look says the same.
  EXPECT_EQ(read_file(file), encode_checkpoint(c));
  EXPECT_EQ(train({"--evaluate", file}).out, r.out);
}

// Every pair starts from the saved state: a network whose answer depends
// on its hidden state (one hidden unit that holds itself, read by sum bit
// 0) answers every pair alike, whatever the pairs before it did.
TEST(Evaluate, EveryPairStartsFromTheSavedState) {
  ScratchDir dir;
  const std::string file = in(dir, "saved.ckpt");
  ASSERT_EQ(train({"--seed", "1", "--hidden", "1", "--report", "10", "--examples", "10", "--save",
                   file, "--quiet"})
                .status,
            0);
  Checkpoint c;
  ASSERT_EQ(load_checkpoint(file, &c), "");
  for (CheckpointSection& s : c.sections) {
    if (s.name.rfind("copy", 0) != 0) continue;
    for (CheckpointField& f : s.fields) {
      for (double& v : f.doubles) v = 0.0;
      // The hidden unit: input a_0 pushes it up for good (a latch), bit 0
      // of the sum reads it.
      if (f.name == "hidden_hidden") f.doubles[0] = 4.0;
      if (f.name == "hidden_bias") f.doubles[0] = -2.0;
      if (f.name == "input_hidden") f.doubles[0] = 4.0;
      if (f.name == "hidden_output") f.doubles[0] = 4.0;
      if (f.name == "output_bias") f.doubles[0] = -2.0;
    }
  }
  ASSERT_EQ(save_checkpoint(file, c), "");
  const Result r = train({"--evaluate", file});
  ASSERT_EQ(r.status, 0) << r.err;
  // With a_0 clear, the unit starts low and stays low, whatever came
  // before: bit 0 answers 0 for every even a.
  for (const std::string& line : lines_in(r.out)) {
    if (line.empty() || line[0] == '#') continue;
    int a, b, sum, answer;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d", &a, &b, &sum, &answer), 4) << line;
    if (a % 2 == 0)
      EXPECT_EQ(answer & 1, 0) << line;
    else
      EXPECT_EQ(answer & 1, 1) << line;
  }
}

}  // namespace
