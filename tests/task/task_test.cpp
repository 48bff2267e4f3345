// The task: the coding of an example, the example stream's draws, and the
// error windows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arrays/checked_array.h"
#include "network/random_source.h"
#include "task/adder.h"

namespace {

TEST(Example, NineAndEight) {
  CVector<double> input(8), target(4);
  // Bits above the fourth do not matter, up to the largest draw (whose sum
  // overflows an int).
  for (int high : {0, 16, 0x7fff0, 0x7ffffff0}) {
    code_example(9 | high, 8 | high, input, target);
    const double in[8] = {0.9, 0.1, 0.1, 0.9, 0.1, 0.1, 0.1, 0.9};
    const double out[4] = {0.9, 0.1, 0.1, 0.1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(input[i], in[i]) << "input " << i << " high " << high;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(target[i], out[i]) << "target " << i << " high " << high;
  }
}

TEST(Example, TakesTenDrawsTheFirstFiveMakeA) {
  seed_random(99);
  int r[10];
  for (int& x : r) x = next_random();
  int after = next_random();
  int a = r[0] ^ r[1] ^ r[2] ^ r[3] ^ r[4];
  int b = r[5] ^ r[6] ^ r[7] ^ r[8] ^ r[9];
  CVector<double> expected_in(8), expected_out(4), input(8), target(4);
  code_example(a, b, expected_in, expected_out);
  seed_random(99);
  make_example(input, target);
  EXPECT_EQ(next_random(), after);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(input[i], expected_in[i]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(target[i], expected_out[i]) << i;
}

TEST(Window, ClosesOnTheTwentyFifthExample) {
  WindowStats stats;
  for (int e = 1; e <= 24; ++e) {
    stats.sum += 0.5;
    stats.Count();
    ASSERT_EQ(stats.counter, e);
    ASSERT_EQ(stats.lasterr, 0.0);
  }
  stats.sum += 0.5;
  stats.Count();
  EXPECT_EQ(stats.counter, 0);
  EXPECT_EQ(stats.sum, 0.0);
  EXPECT_EQ(stats.lasterr, 12.5);
  EXPECT_EQ(stats.smallest, 12.5);
  EXPECT_EQ(stats.largest, 12.5);
}

TEST(Window, AddIsTheSumThenTheCount) {
  // Errors whose sums round differently in another order: Add must take
  // sum + error for each example, in turn, exactly as the two steps do.
  const double errors[] = {0.1, 1e16, 0.7, -1e16, 0.2, 1.0 / 3.0, 2.5e-17, 9.75};
  WindowStats added, counted;
  for (int e = 0; e < 3 * kWindow + 7; ++e) {
    double error = errors[e % 8] * (1 + e % 5);
    added.Add(error);
    counted.sum = counted.sum + error;
    counted.Count();
    SCOPED_TRACE(e);
    ASSERT_EQ(added.counter, counted.counter);
    ASSERT_EQ(added.sum, counted.sum);
    ASSERT_EQ(added.lasterr, counted.lasterr);
    ASSERT_EQ(added.smallest, counted.smallest);
    ASSERT_EQ(added.largest, counted.largest);
  }
  EXPECT_EQ(added.counter, 7);
  EXPECT_NE(added.lasterr, 0.0);
}

TEST(Window, BoundsMoveOnlyOnStrictlySmallerOrLargerSums) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double window;
    double smallest, largest, lasterr;
  } steps[] = {
      {nan, INFINITY, -INFINITY, nan},  // a NaN window leaves both bounds
      {3.0, 3.0, 3.0, 3.0},
      {5.0, 3.0, 5.0, 5.0},
      {3.0, 3.0, 5.0, 3.0},  // equal to smallest: unchanged
      {5.0, 3.0, 5.0, 5.0},  // equal to largest: unchanged
      {1.0, 1.0, 5.0, 1.0},
  };
  WindowStats stats;
  int n = 0;
  for (const auto& s : steps) {
    for (int e = 0; e < kWindow; ++e) {
      stats.sum = e == 0 ? s.window : stats.sum;
      stats.Count();
    }
    SCOPED_TRACE(n++);
    EXPECT_EQ(stats.smallest, s.smallest);
    EXPECT_EQ(stats.largest, s.largest);
    if (std::isnan(s.lasterr)) {
      EXPECT_TRUE(std::isnan(stats.lasterr));
    } else {
      EXPECT_EQ(stats.lasterr, s.lasterr);
    }
  }
}

}  // namespace
