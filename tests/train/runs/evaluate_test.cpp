// --evaluate: a hand-built network gives the answers worked out for it,
// and every pair of addends starts from the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "testing/files.h"
#include "tests/train/runs/command_line.h"
#include "train/files/checkpoint_file.h"

namespace {

// The number of times that part is in text.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Sets every copy of the checkpoint's ring to the network that answers
// each sum with its first addend (below).
void answer_with_first_addend(Checkpoint* c) {
  const double w = std::log(9.0) / 2;
  for (CheckpointSection& s : c->sections) {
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
}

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
  answer_with_first_addend(&c);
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

// A task with memory: the next 10,000 examples of the checkpoint's own
// stream and task state, through the hand-built network that answers each
// sum with its first addend. The pairs are drawn here from the program's
// source seeded alike, past the network's first draws and the examples
// trained, and the targets worked out here, the carry and the pair before
// running on from the first example trained: an example is right when its
// target is its a, and each cell of the grids is right or wrong whole.
TEST(Evaluate, MemoryTasksGoOnWithTheStreamAndTheTaskState) {
  for (const char* task : {"carry", "delay"}) {
    SCOPED_TRACE(task);
    const bool carry_task = std::string(task) == "carry";
    ScratchDir dir;
    const std::string file = in(dir, "saved.ckpt");
    const long long trained = 37;
    ASSERT_EQ(train({"--seed", "3", "--hidden", "2", "--report", "10", "--examples",
                     std::to_string(trained), "--task", task, "--save", file, "--quiet"})
                  .status,
              0);
    Checkpoint c;
    ASSERT_EQ(load_checkpoint(file, &c), "");
    answer_with_first_addend(&c);
    ASSERT_EQ(save_checkpoint(file, c), "");
    const Result r = train({"--evaluate", file, "--svg", in(dir, "grids.svg")});
    ASSERT_EQ(r.status, 0) << r.err;

    seed_random(3);
    C_RNN net(2, kInputs, 2, kOutputs, program_random_source(), Sensitivities::kNone);
    CVector<double> input(kInputs), target(kOutputs);
    int carry = 0, a_before = 0, b_before = 0;
    long long right = 0;
    long long seen[2][16][16] = {}, good[2][16][16] = {};
    for (long long e = 0; e < trained + 10000; ++e) {
      const Addends p = make_example(program_random_source(), input, target);
      const int carry_in = carry;
      int sum = 0, row = p.a, column = p.b;
      if (carry_task) {
        sum = (p.a + p.b + carry) & 15;
        carry = p.a + p.b + carry >= 16 ? 1 : 0;
      } else {
        sum = (a_before + b_before) & 15;
        row = a_before;
        column = b_before;
        a_before = p.a;
        b_before = p.b;
      }
      if (e < trained) continue;
      const int grid = carry_task ? carry_in : 0;
      seen[grid][row][column] += 1;
      if (sum == p.a) {
        right += 1;
        good[grid][row][column] += 1;
      }
    }
    const std::vector<std::string> lines = lines_in(r.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "# checkpoint '" + file + "': seed 3, 37 examples trained, 2 hidden " +
                            "units, rtrl at rate 1, task " + task);
    EXPECT_EQ(lines[1],
              "# the next 10000 examples of the checkpoint's stream and task state, the weights "
              "frozen");
    char accuracy[80];
    std::snprintf(accuracy, sizeof accuracy, "# accuracy %.4f: %lld of 10000 examples right",
                  right / 10000.0, right);
    EXPECT_EQ(lines[2], accuracy);
    // The cells below 1, in the order of the grids, a, b.
    std::vector<std::string> cells;
    for (int g = 0; g < (carry_task ? 2 : 1); ++g)
      for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b) {
          if (seen[g][a][b] == 0 || good[g][a][b] == seen[g][a][b]) continue;
          char cell[80];
          if (carry_task)
            std::snprintf(cell, sizeof cell, "%8d %4d %4d %6d %6lld %6lld", g, a, b,
                          (a + b + g) & 15, good[g][a][b], seen[g][a][b]);
          else
            std::snprintf(cell, sizeof cell, "%6d %4d %4d %6lld %6lld", a, b, (a + b) & 15,
                          good[g][a][b], seen[g][a][b]);
          cells.push_back(cell);
        }
    const size_t grid_lines = (carry_task ? 2 : 1) * 20;
    ASSERT_EQ(lines.size(), 3 + grid_lines + 2 + cells.size()) << r.out;
    EXPECT_EQ(lines[3], carry_task
                            ? "# right answers per pair of addends, carry in 0, over those 10000 "
                              "examples"
                            : "# right answers per pair of addends of the example before over "
                              "those 10000 examples");
    if (carry_task)
      EXPECT_EQ(lines[23],
                "# right answers per pair of addends, carry in 1, over those 10000 examples");
    EXPECT_EQ(lines[3 + grid_lines], "# cells below 1: " + std::to_string(cells.size()));
    EXPECT_EQ(lines[4 + grid_lines], carry_task ? "#  carry    a    b  a+b+c  right   seen"
                                                : "#    a    b  a+b  right   seen");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5 + grid_lines, lines.end()), cells);
    // One heat map a grid; the frozen weights leave the file as it was.
    const std::string svg = read_file(in(dir, "grids.svg"));
    EXPECT_EQ(count_of(svg, "<title>"), (carry_task ? 2 : 1) * 256) << svg.substr(0, 400);
    if (carry_task) {
      EXPECT_NE(svg.find("right answers per pair of addends, carry in 1, the network of seed 3 "
                         "after 37 examples, 10000 more frozen"),
                std::string::npos);
    }
    EXPECT_EQ(read_file(file), encode_checkpoint(c));
    EXPECT_EQ(train({"--evaluate", file}).out, r.out);
  }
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
