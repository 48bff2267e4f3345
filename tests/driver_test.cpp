#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <unistd.h>

#include <vector>

#include "app/console/console.h"
#include "app/console/keyboard.h"
#include "app/driver.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "testing/console_capture.h"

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

TEST(Window, BeforeTheFirstWindowClosesShowsInfZeroMinusInf) {
  WindowStats stats;
  ConsoleCapture out;
  print_status(stats);
  EXPECT_EQ(out.text,
            "smallest error: Inf      \n"
            "current error:\t0.000000000000000      \n"
            "largest error:\t-Inf      \n"
            "\n"
            "total alloc: " + std::to_string(total_allocated) + " (0x" +
                [] { char b[16]; snprintf(b, sizeof b, "%x", total_allocated); return std::string(b); }() +
                ")   \n");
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
  const struct { double window; double smallest, largest, lasterr; } steps[] = {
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

TEST(KeyLine, PrintsThePortByteAsSigned) {
  const struct { int byte; const char* text; } cases[] = {
      {1, "keycmd: 1    \n"},     {57, "keycmd: 57    \n"},   {156, "keycmd: -100    \n"},
      {129, "keycmd: -127    \n"}, {255, "keycmd: -1    \n"},  {128, "keycmd: -128    \n"},
      {0, "keycmd: 0    \n"},
  };
  for (const auto& c : cases) {
    ConsoleCapture out;
    print_keycmd(c.byte);
    EXPECT_EQ(out.text, c.text) << c.byte;
  }
}

TEST(Allocation, ProgramNetworkTotalMatchesTheFormulaAndHolds) {
  const int p = static_cast<int>(sizeof(void*));
  const int expected = static_cast<int>(sizeof(C_RNN)) +
                       2 * (static_cast<int>(sizeof(C_RNNLayer)) + 7181 * 8 + 491 * p);
  int before = total_allocated;
  seed_random(1);
  std::unique_ptr<C_RNN> net(new C_RNN(kRing, kInputs, kHidden, kOutputs));
  EXPECT_EQ(total_allocated - before, expected);
  if (p == 8) {
    EXPECT_EQ(expected, 123224);
  }
  CVector<double> input(kInputs), target(kOutputs);
  int built = total_allocated;
  for (int e = 0; e < 1000; ++e) {
    make_example(input, target);
    net->Evaluate(input, target);
  }
  EXPECT_EQ(total_allocated, built);
}

}  // namespace

namespace {

// A frame is exactly a line end, the compact picture, the status lines and
// the key line, each as its own routine prints it; no key line on request.
TEST(Frame, IsTheLineEndPictureStatusAndKeyLine) {
  seed_random(7);
  std::unique_ptr<C_RNN> net(new C_RNN(kRing, kInputs, kHidden, kOutputs));
  CVector<double> input(kInputs), target(kOutputs);
  WindowStats stats;
  for (int e = 0; e < 30; ++e) {
    make_example(input, target);
    stats.Add(net->Evaluate(input, target));
  }
  std::string picture, status;
  {
    ConsoleCapture out;
    net->Display(false);
    picture = out.text;
  }
  {
    ConsoleCapture out;
    print_status(stats);
    status = out.text;
  }
  ASSERT_EQ(picture.rfind("\x1b[1;1H", 0), 0u);
  ASSERT_NE(status.find("current error:\t"), std::string::npos);
  const struct { int port_byte; const char* key_line; } cases[] = {
      {156, "keycmd: -100    \n"}, {57, "keycmd: 57    \n"}, {kNoKeyLine, ""}};
  for (const auto& c : cases) {
    ConsoleCapture out;
    draw_frame(*net, stats, c.port_byte);
    EXPECT_EQ(out.text, "\n" + picture + status + c.key_line) << "port byte " << c.port_byte;
  }
}

// The whole loop, with keys typed into a pipe and the screen captured:
// Space pauses (its own keystroke satisfies the wait), nothing is drawn while
// paused, a second Space resumes, Esc ends with status 0.
TEST(Driver, SpaceSpaceEscPausesResumesAndEnds) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "  \x1b", 3), 3);
  close(keys[1]);  // the end of input settles the lone Esc
  keyboard_attach(keys[0]);
  int status = -1;
  std::string screen = Captured([&] { status = run_driver(); });
  keyboard_attach(STDIN_FILENO);
  close(keys[0]);
  EXPECT_EQ(status, 0);

  // The key and wait lines, in order, and how many frames were drawn.
  std::vector<std::string> events;
  int frames = 0;
  std::size_t start = 0;
  while (start < screen.size()) {
    std::size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(start, end - start);
    if (line.rfind("keycmd: ", 0) == 0 || line == "getch") events.push_back(line);
    if (line.rfind("total alloc: ", 0) == 0) ++frames;
    start = end + 1;
  }
  // Pass 1 runs and reads Space; passes 2 and 3 are paused (Space released,
  // then Space again); passes 4 and 5 run and read the release and Esc.
  const std::vector<std::string> expected = {"keycmd: 57    ", "getch", "getch",
                                             "keycmd: -71    ", "keycmd: 1    "};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(screen.rfind("\x1b[2J\x1b[H", 0), 0u) << "the screen is cleared first";
}

}  // namespace
