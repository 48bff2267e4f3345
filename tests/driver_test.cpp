// The driver: its status and key lines, the frame, and the whole loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/console/console.h"
#include "app/console/keyboard.h"
#include "app/driver.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "testing/console_capture.h"

namespace {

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
  const std::vector<std::string> expected = {"keycmd: 57    ", "getch", "getch",
                                             "keycmd: -71    ", "keycmd: 1    "};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(screen.rfind("\x1b[2J\x1b[H", 0), 0u) << "the screen is cleared first";
}

}  // namespace
