// The grid of right answers per pair of addends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arrays/checked_array.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/core/format.h"
#include "train/output/sums_grid.h"
#include "train/runs/trainer.h"

namespace {

// The grid of a hand-made set of outcomes: a character per cell on the
// scale from wrong to right, the boundaries of the steps included.
TEST(SumsGrid, TextFromHandMadeOutcomes) {
  SumsGrid grid;
  auto outcomes = [&](int a, int b, int right, int wrong) {
    for (int k = 0; k < right; ++k) grid.Count(a, b, true);
    for (int k = 0; k < wrong; ++k) grid.Count(a, b, false);
  };
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) outcomes(a, b, 2, 0);
  outcomes(0, 1, 0, 2);                        // 2 of 4 right: 0.5
  outcomes(0, 2, 2, 8);                        // 4 of 12: 0.33
  outcomes(0, 3, 0, 8);                        // 2 of 10: 0.2, the lowest step's upper edge
  outcomes(0, 4, 0, 18);                       // 2 of 20: 0.1
  outcomes(0, 5, 2, 1);                        // 4 of 5: 0.8
  outcomes(0, 6, 7, 1);                        // 9 of 10: 0.9
  outcomes(0, 7, 0, 1);                        // 2 of 3: 0.67
  grid.seen[15][15] = grid.right[15][15] = 0;  // never came
  grid.seen[15][14] = 3;                       // 2 of 3 ... of 3 seen
  grid.right[15][14] = 0;                      // none right
  EXPECT_EQ(sums_cell(4, 4), '.');
  EXPECT_EQ(sums_cell(4, 0), '#');
  EXPECT_EQ(sums_cell(0, 0), '?');

  const std::vector<std::string> lines = split(sums_grid_text(grid), '\n');
  ASSERT_EQ(lines.size(), 20u);
  const long long total = grid.total();
  EXPECT_EQ(total, 2 * 256 + 2 + 10 + 8 + 18 + 3 + 8 + 1 - 2 + 1);
  EXPECT_EQ(lines[0], "# right answers per pair of addends over the last " + std::to_string(total) +
                          " examples (about " + std::to_string(total / 256) + " each)");
  EXPECT_EQ(lines[1], "#  a\\b  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15");
  EXPECT_EQ(lines[2], "#    0  .  *  %  %  #  -  -  +  .  .  .  .  .  .  .  .");
  for (int a = 1; a < 15; ++a)
    EXPECT_EQ(lines[2 + a], format("# %4d  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .", a));
  EXPECT_EQ(lines[17], "#   15  .  .  .  .  .  .  .  .  .  .  .  .  .  .  #  ?");
  EXPECT_EQ(lines[18].rfind("# share right, wrong to right: '#' under 0.2", 0), 0u);
  EXPECT_NE(lines[19].find("'.' all right; '?' the pair never came"), std::string::npos);
  for (const std::string& line : lines) {
    EXPECT_EQ(line[0], '#') << "the grid stays out of the way of awk and gnuplot";
    EXPECT_LE(line.size(), 80u) << line;
  }
}

// The grid of a training counts each of its last examples once, with the
// pair that make_example drew and the answer that the error was computed
// from; counting changes no row.
TEST(SumsGrid, TrainerCountsTheOutcomesOfItsLastExamples) {
  const long long examples = 900, from = 400;
  Trainer counted(6, 17, 3), plain(6, 17, 3);
  counted.CountSumsFrom(from);
  counted.Train(examples);
  plain.Train(examples);
  EXPECT_EQ(row_key(counted.TakeRow()), row_key(plain.TakeRow()));

  SumsGrid expected;
  seed_random(17);
  C_RNN net(3, kInputs, 6, kOutputs);
  CVector<double> input(kInputs), target(kOutputs);
  for (long long e = 0; e < examples; ++e) {
    // The pair from the inputs that make_example coded.
    make_example(input, target);
    int a = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
      a |= (input[i] > 0.5 ? 1 : 0) << i;
      b |= (input[4 + i] > 0.5 ? 1 : 0) << i;
    }
    net.Evaluate(input, target);
    if (e >= from) expected.Count(a, b, all_bits_right(net, kOutputs));
  }
  EXPECT_EQ(counted.sums().total(), examples - from);
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      EXPECT_EQ(counted.sums().seen[a][b], expected.seen[a][b]) << a << " + " << b;
      EXPECT_EQ(counted.sums().right[a][b], expected.right[a][b]) << a << " + " << b;
    }
  EXPECT_EQ(plain.sums().total(), 0) << "nothing counted unless asked";
}

}  // namespace
