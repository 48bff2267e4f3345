// The driver: its status and key lines, the frame, and the whole loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/window_fit.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "testing/console_capture.h"

namespace {

TEST(Window, BeforeTheFirstWindowClosesShowsInfZeroMinusInf) {
  WindowStats stats;
  ConsoleCapture out;
  print_status(stats);
  EXPECT_EQ(
      out.text,
      "smallest error: Inf      \n"
      "current error:\t0.000000000000000      \n"
      "largest error:\t-Inf      \n"
      "\n"
      "total alloc: " +
          std::to_string(total_allocated) + " (0x" +
          [] {
            char b[16];
            snprintf(b, sizeof b, "%x", total_allocated);
            return std::string(b);
          }() +
          ")   \n");
}

TEST(KeyLine, PrintsThePortByteAsSigned) {
  const struct {
    int byte;
    const char* text;
  } cases[] = {
      {1, "keycmd: 1    \n"},      {57, "keycmd: 57    \n"},  {156, "keycmd: -100    \n"},
      {129, "keycmd: -127    \n"}, {255, "keycmd: -1    \n"}, {128, "keycmd: -128    \n"},
      {0, "keycmd: 0    \n"},
  };
  for (const auto& c : cases) {
    ConsoleCapture out;
    print_keycmd(c.byte);
    EXPECT_EQ(out.text, c.text) << c.byte;
  }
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
  const struct {
    int port_byte;
    const char* key_line;
  } cases[] = {{156, "keycmd: -100    \n"}, {57, "keycmd: 57    \n"}, {kNoKeyLine, ""}};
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
  std::string screen = Captured([&] { status = run_driver(1); });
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
  const std::vector<std::string> expected = {"keycmd: 57    ", "getch", "getch", "keycmd: -71    ",
                                             "keycmd: 1    "};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(screen.rfind("\x1b[2J\x1b[H", 0), 0u) << "the screen is cleared first";
}

}  // namespace

namespace {

// Columns a line takes on the screen: tabs to the next multiple of 8.
int screen_width(const std::string& line) {
  int column = 0;
  for (char c : line) column = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
  return column;
}

// The window the screen needs, from a real frame with the widest numbers
// (error sums of two digits before the point; no window sum reaches 100) and
// the widest key line: its widest line, and the rows down to where the cursor
// goes after the key line, two "getch" lines and the next frame's line end.
TEST(WindowFit, TheScreenNeedsItsColumnsAndRows) {
  seed_random(3);
  std::unique_ptr<C_RNN> net(new C_RNN(kRing, kInputs, kHidden, kOutputs));
  WindowStats stats;
  stats.smallest = stats.lasterr = stats.largest = 99.999;
  ConsoleCapture out;
  draw_frame(*net, stats, 128);  // keycmd: -128
  std::string frame = out.Take();
  std::size_t top = frame.rfind("\x1b[1;1H");
  ASSERT_NE(top, std::string::npos);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t x = top + 6; x < frame.size(); ++x) {
    if (frame[x] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += frame[x];
    }
  }
  ASSERT_TRUE(line.empty()) << "the frame ends in a line end";
  int widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, screen_width(l));
  EXPECT_EQ(widest, kScreenColumns);
  // Lines 1 to 39; the cursor then on row 40, after two "getch" lines on row
  // 42, and the next frame's line end takes it to row 43.
  EXPECT_EQ(static_cast<int>(lines.size()), 39);
  EXPECT_EQ(static_cast<int>(lines.size()) + 1 + 2 + 1, kScreenRows);
  EXPECT_TRUE(window_fits(kScreenColumns, kScreenRows));
  EXPECT_FALSE(window_fits(kScreenColumns - 1, kScreenRows));
  EXPECT_FALSE(window_fits(kScreenColumns, kScreenRows - 1));
  EXPECT_TRUE(window_fits(500, 500));
}

// The notice in windows of every shape: never a line that reaches the last
// column, never more lines than rows, the words in order; whole where there
// is room, with what the screen needs, what the window has and how to end.
TEST(WindowFit, NoticeFitsAnyWindow) {
  const struct {
    int columns, rows;
    bool whole;
  } cases[] = {{80, 24, true}, {39, 43, true}, {40, 42, true},  {20, 12, true},
               {12, 3, false}, {80, 1, false}, {200, 1, false}, {5, 40, false},
               {2, 2, false},  {1, 1, false},  {0, 0, false}};
  for (const auto& c : cases) {
    std::vector<std::string> lines = small_window_notice(c.columns, c.rows);
    std::string joined;
    for (const std::string& l : lines) {
      EXPECT_LT(static_cast<int>(l.size()), c.columns)
          << c.columns << " x " << c.rows << ": '" << l << "'";
      EXPECT_FALSE(l.empty()) << c.columns << " x " << c.rows;
      joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_LE(static_cast<int>(lines.size()), c.rows) << c.columns << " x " << c.rows;
    std::string size = std::to_string(c.columns) + " x " + std::to_string(c.rows);
    if (c.whole) {
      EXPECT_EQ(joined,
                "This window is " + size +
                    "; rtrl-adder needs at least 40 x 43 (columns x rows). "
                    "Training goes on and shows once the window is large enough. Esc ends it.")
          << c.columns << " x " << c.rows;
    } else if (c.columns >= 12) {
      EXPECT_EQ(joined.rfind("This window", 0), 0u)
          << c.columns << " x " << c.rows << ": " << joined;
    }
  }
  ConsoleCapture out;
  draw_small_window_notice(30, 10);
  EXPECT_EQ(out.text.find('\n'), std::string::npos) << "a line end may scroll";
  EXPECT_EQ(out.text.rfind("\x1b[1;1HThis window is 30 x 10;", 0), 0u) << out.text;
}

}  // namespace
