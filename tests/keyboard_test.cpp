// The keyboard controller's data port and the key buffer: first the
// controller alone, then inportb and getch reading keystrokes from a pipe.
#include "app/console/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/console/console.h"

namespace {

// The fields are the make code, whether the 0xE0 prefix goes before it, and the character, 0 for a
// key that has none. The release is the make code plus 0x80, so 0x1E comes back as 0x9E.
const KeyEvent kA{0x1E, false, 'a'};
const KeyEvent kB{0x30, false, 'b'};
const KeyEvent kUp{0x48, true, 0};
const KeyEvent kF5{0x3F, false, 0};

// Each read moves the controller on, so a count beyond the queued bytes shows what the port
// repeats afterwards.
std::vector<int> read_port(KeyboardController& controller, int count) {
  std::vector<int> bytes;
  for (int x = 0; x < count; ++x) bytes.push_back(controller.ReadPort());
  return bytes;
}

// 156 is 0x9C, the make code 0x1C of Enter plus 0x80.
TEST(KeyboardController, PortHoldsEnterReleaseUntilFirstKey) {
  KeyboardController controller;
  EXPECT_EQ(read_port(controller, 3), (std::vector<int>{156, 156, 156}));
  EXPECT_FALSE(controller.KeyWaiting());
}

TEST(KeyboardController, KeyIsMakeThenReleaseThenLastRepeats) {
  struct PortCase {
    const char* name;
    std::vector<KeyEvent> keys;
    std::vector<int> port;
  };
  // Each expected list is longer than the bytes its keys queue; the surplus reads check that the
  // last release stays on the port. An extended key queues four bytes, the others two.
  const PortCase cases[] = {
      {"letter", {kA}, {0x1E, 0x9E, 0x9E, 0x9E}},
      {"two letters in order", {kA, kB}, {0x1E, 0x9E, 0x30, 0xB0, 0xB0}},
      {"extended key with its prefixes", {kUp}, {0xE0, 0x48, 0xE0, 0xC8, 0xC8}},
      {"function key without prefix", {kF5}, {0x3F, 0xBF, 0xBF}},
      {"space", {{0x39, false, ' '}}, {57, 185, 185}},
      {"esc", {{0x01, false, 27}}, {1, 129, 129}},
  };
  for (const PortCase& c : cases) {
    KeyboardController controller;
    for (const KeyEvent& key : c.keys) controller.Press(key);
    EXPECT_EQ(read_port(controller, static_cast<int>(c.port.size())), c.port) << c.name;
  }
}

// All twenty keystrokes share the make code 0x10 and differ in character only, so the characters
// tell which were kept and the count of 0x10 tells how many reached the port. They queue 40 bytes;
// the 41st read repeats the release 0x90.
TEST(KeyboardController, BufferHoldsFifteenKeysOldestFirst) {
  KeyboardController controller;
  const std::string typed = "abcdefghijklmnopqrst";  // 20 keystrokes
  for (char c : typed) controller.Press(KeyEvent{0x10, false, static_cast<unsigned char>(c)});
  std::string taken;
  while (controller.KeyWaiting()) taken += static_cast<char>(controller.TakeKey());
  EXPECT_EQ(taken, typed.substr(0, KeyboardController::kKeyBufferCapacity));
  // The port lost none of them.
  std::vector<int> port = read_port(controller, 2 * static_cast<int>(typed.size()) + 1);
  EXPECT_EQ(std::count(port.begin(), port.end(), 0x10), static_cast<long>(typed.size()));
  EXPECT_EQ(port.back(), 0x90);
  // Room again once keys are taken.
  controller.Press(kB);
  ASSERT_TRUE(controller.KeyWaiting());
  EXPECT_EQ(controller.TakeKey(), 'b');
}

// One press of kUp is taken in two calls, so KeyWaiting must stay true between them or the loop
// would end after the 0.
TEST(KeyboardController, KeyWithoutCharacterGivesZeroThenMake) {
  KeyboardController controller;
  controller.Press(kUp);
  controller.Press(kA);
  std::vector<int> taken;
  while (controller.KeyWaiting()) taken.push_back(controller.TakeKey());
  EXPECT_EQ(taken, (std::vector<int>{0, 0x48, 'a'}));
}

// Each kUp queues four bytes, so capacity / 4 presses fill the port. The expected tail has a
// single repeat of 0xC8 after capacity + 1 reads, which holds only while the capacity is a
// multiple of four.
TEST(KeyboardController, FullPortLosesWholeKeystrokes) {
  KeyboardController controller;
  const int fitting = KeyboardController::kPortCapacity / 4;
  for (int x = 0; x < fitting; ++x) controller.Press(kUp);
  controller.Press(kA);  // no room: neither its make nor its release
  std::vector<int> port = read_port(controller, KeyboardController::kPortCapacity + 1);
  EXPECT_EQ(std::count(port.begin(), port.end(), 0x1E), 0);
  EXPECT_EQ(std::vector<int>(port.end() - 5, port.end()), (std::vector<int>{0xE0, 0x48, 0xE0, 0xC8, 0xC8}));
}

// inportb and getch on keystrokes written into a pipe.
class KeyboardInput : public ::testing::Test {
 protected:
  // The tests rely on attaching to start afresh: KeyBufferDropsKeystrokesPastFifteen leaves port
  // bytes unread that would otherwise show up in the next test.
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    keyboard_attach(fds_[0]);
  }
  // The keyboard is moved to standard input before its pipe end is closed, so it is never left
  // attached to a closed descriptor.
  void TearDown() override {
    keyboard_attach(STDIN_FILENO);
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  // A failed ASSERT here leaves only this helper; the test that called it goes on.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Closing the only write end gives the reader its end of input; -1 keeps TearDown from closing
  // the descriptor again.
  void EndInput() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  std::vector<int> Port(int count) {
    std::vector<int> bytes;
    for (int x = 0; x < count; ++x) bytes.push_back(inportb(0x60));
    return bytes;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(KeyboardInput, PortGivesTypedKeysInOrderAndRepeatsTheLast) {
  EXPECT_EQ(Port(2), (std::vector<int>{156, 156}));
  // Three keystrokes, the middle one an arrow sent as three characters: 2 + 4 + 2 bytes, then two
  // repeats of 185.
  Type("a\x1b[A ");
  EXPECT_EQ(Port(10), (std::vector<int>{0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8, 57, 185, 185, 185}));
  Type("b");
  EXPECT_EQ(Port(3), (std::vector<int>{0x30, 0xB0, 0xB0}));
}

TEST_F(KeyboardInput, OtherPortsReadAllOnesAndTakeNothing) {
  Type("a");
  EXPECT_EQ(inportb(0x61), 0xFF);
  EXPECT_EQ(inportb(0x64), 0xFF);
  EXPECT_EQ(Port(2), (std::vector<int>{0x1E, 0x9E}));
}

// The single port read takes in both keystrokes. Port and key buffer then advance separately:
// after both characters are taken, the port still goes on with the release of x.
TEST_F(KeyboardInput, GetchTakesTheOldestKeyAndLeavesThePort) {
  Type("xy");
  EXPECT_EQ(Port(1), (std::vector<int>{0x2D}));
  EXPECT_EQ(getch(), 'x');
  EXPECT_EQ(getch(), 'y');
  EXPECT_EQ(Port(4), (std::vector<int>{0xAD, 0x15, 0x95, 0x95}));
}

TEST_F(KeyboardInput, KeystrokeReadByGetchAlsoReachesThePort) {
  Type("q");
  EXPECT_EQ(getch(), 'q');
  EXPECT_EQ(Port(3), (std::vector<int>{0x10, 0x90, 0x90}));
}

TEST_F(KeyboardInput, GetchOfAnArrowGivesZeroThenItsScanCode) {
  Type("\x1b[D");
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 0x4B);
}

// Had a sixteenth keystroke been kept, the last getch would give 'p' instead of 'z'.
TEST_F(KeyboardInput, KeyBufferDropsKeystrokesPastFifteen) {
  const std::string typed = "abcdefghijklmnopqrst";
  Type(typed);
  inportb(0x60);  // takes in all twenty
  std::string taken;
  for (int x = 0; x < KeyboardController::kKeyBufferCapacity; ++x) taken += static_cast<char>(getch());
  EXPECT_EQ(taken, typed.substr(0, 15));
  Type("z");
  EXPECT_EQ(getch(), 'z') << "a keystroke past the fifteenth was kept";
}

// An Esc may also begin an arrow's sequence, and the end of input settles that it stands alone.
// The first of the four port bytes is left unchecked; only the last three must be Esc's make,
// release and repeat.
TEST_F(KeyboardInput, EscBeforeEndOfInputIsEsc) {
  Type("\x1b");
  EndInput();
  std::vector<int> port = Port(4);
  EXPECT_EQ(std::vector<int>(port.end() - 3, port.end()), (std::vector<int>{1, 129, 129}));
  EXPECT_EQ(getch(), 27);
}

TEST_F(KeyboardInput, EndOfInputBringsNoMoreKeys) {
  Type("a");
  EndInput();
  EXPECT_EQ(Port(5), (std::vector<int>{0x1E, 0x9E, 0x9E, 0x9E, 0x9E}));
  EXPECT_EQ(getch(), 'a');
}

// The file starts with the call's number only while the process is blocked in one; for a running
// process it holds a word, the scan fails and -2 matches no system call.
long current_syscall(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(pid));
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return -2;
  long number = -2;
  if (std::fscanf(file, "%ld", &number) != 1) number = -2;
  std::fclose(file);
  return number;
}

// After the end of input getch has nothing to wait for: it sleeps in sigsuspend()
// (no read, no poll, no spinning) until a signal ends the process.
TEST(KeyboardEnd, GetchAfterEndOfInputSleepsUntilASignal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Closed before the fork, so that the child inherits no write end; its own copy would keep the
  // end of input from ever coming.
  close(fds[1]);
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    keyboard_attach(fds[0]);
    getch();
    _exit(3);  // getch came back without a key
  }
  close(fds[0]);
  // Waits for the child to settle in sigsuspend; a child that spins never does
  // and the test runs into ctest's time limit.
  while (current_syscall(child) != SYS_rt_sigsuspend) {
    int status;
    // With WNOHANG, 0 means the child is still alive; its process id means it has ended, and the
    // loop stops instead of polling forever.
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "getch returned, status " << status;
    usleep(1000);
  }
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

}  // namespace
