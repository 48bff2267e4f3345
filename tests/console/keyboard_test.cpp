// The keyboard controller's data port and the key buffer: first the
// controller alone, then inportb and getch reading keystrokes from a pipe.
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"

namespace {

const KeyEvent kA{0x1E, false, 'a'};
const KeyEvent kB{0x30, false, 'b'};
const KeyEvent kUp{0x48, true, 0};
const KeyEvent kF5{0x3F, false, 0};

std::vector<int> read_port(KeyboardController& controller, int count) {
  std::vector<int> bytes;
  for (int x = 0; x < count; ++x) bytes.push_back(controller.ReadPort());
  return bytes;
}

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
  const PortCase cases[] = {
      {"letter", {kA}, {0x1E, 0x9E, 0x9E, 0x9E}},
      {"two letters in order", {kA, kB}, {0x1E, 0x9E, 0x30, 0xB0, 0xB0}},
      {"extended key with its prefixes", {kUp}, {0xE0, 0x48, 0xE0, 0xC8, 0xC8}},
      {"function key without prefix", {kF5}, {0x3F, 0xBF, 0xBF}},
      {"space", {{0x39, false, ' '}}, {57, 185, 185}},
      {"esc", {{0x01, false, 27}}, {1, 129, 129}},
      {"alt letter between alt make and release",
       {{0x1E, false, 0, true}},
       {0x38, 0x1E, 0x9E, 0xB8, 0xB8}},
      {"alt extended key", {{0x48, true, 0, true}}, {0x38, 0xE0, 0x48, 0xE0, 0xC8, 0xB8, 0xB8}},
      {"alt space then letter",
       {{0x39, false, 0, true}, kA},
       {0x38, 57, 185, 0xB8, 0x1E, 0x9E, 0x9E}},
  };
  for (const PortCase& c : cases) {
    KeyboardController controller;
    for (const KeyEvent& key : c.keys) controller.Press(key);
    EXPECT_EQ(read_port(controller, static_cast<int>(c.port.size())), c.port) << c.name;
  }
}

KeyEvent letter(int n) { return KeyEvent{0x10, false, static_cast<unsigned char>(n % 200 + 1)}; }

// Filled to its capacity and past it, with the port read empty after each
// keystroke: every keystroke is kept up to the capacity, then each newcomer
// takes the place of the oldest.
TEST(KeyboardController, KeyBufferPastCapacityDropsOldest) {
  const int capacity = KeyboardController::kKeyBufferCapacity;
  for (int past : {0, 1, 5, capacity + 3}) {
    KeyboardController controller;
    for (int x = 0; x < capacity + past; ++x) {
      ASSERT_TRUE(controller.Press(letter(x)))
          << "keystroke " << x << " lost with the port read empty";
      while (controller.PortUnread()) controller.ReadPort();
    }
    int taken = 0;
    bool in_order = true;
    while (controller.KeyWaiting()) {
      in_order = in_order && controller.TakeKey() == letter(past + taken).ascii;
      ++taken;
    }
    EXPECT_EQ(taken, capacity) << past << " past the capacity";
    EXPECT_TRUE(in_order) << past << " past the capacity: not the newest keystrokes, oldest first";
  }
}

TEST(KeyboardController, KeyWithoutCharacterGivesZeroThenMake) {
  KeyboardController controller;
  controller.Press(kUp);
  controller.Press(kA);
  std::vector<int> taken;
  while (controller.KeyWaiting()) taken.push_back(controller.TakeKey());
  EXPECT_EQ(taken, (std::vector<int>{0, 0x48, 'a'}));
}

// The port holds its capacity of keystrokes unread; one more is lost whole,
// from the port and from the key buffer; once a keystroke has been read to
// its last byte there is room for one again.
TEST(KeyboardController, FullPortLosesWholeKeystrokes) {
  const int capacity = KeyboardController::kPortCapacity;
  KeyboardController controller;
  for (int x = 0; x < capacity; ++x) ASSERT_TRUE(controller.Press(kUp)) << "keystroke " << x;
  EXPECT_FALSE(controller.Press(kA)) << "a keystroke past the port's capacity was kept";
  EXPECT_EQ(read_port(controller, 3), (std::vector<int>{0xE0, 0x48, 0xE0}));
  EXPECT_FALSE(controller.Press(kA)) << "room before the oldest keystroke was read to its end";
  EXPECT_EQ(read_port(controller, 1), (std::vector<int>{0xC8}));
  EXPECT_TRUE(controller.Press(kB));
  std::vector<int> port = read_port(controller, 4 * (capacity - 1) + 2 + 1);
  EXPECT_EQ(std::count(port.begin(), port.end(), 0x1E), 0);
  EXPECT_EQ(std::vector<int>(port.end() - 7, port.end()),
            (std::vector<int>{0xE0, 0x48, 0xE0, 0xC8, 0x30, 0xB0, 0xB0}));
  std::vector<int> taken;
  while (controller.KeyWaiting()) taken.push_back(controller.TakeKey());
  EXPECT_EQ(static_cast<int>(taken.size()), 2 * capacity + 1)
      << "arrows give two values each, then 'b'";
  EXPECT_EQ(taken.back(), 'b');
  EXPECT_EQ(std::count(taken.begin(), taken.end(), 'a'), 0)
      << "a lost keystroke reached the key buffer";
}

// Bursts as the driver meets them: it reads one port byte at a time and takes
// a key after each Space make. However long the burst, and however the reads
// keep pace with it, every Space make read finds a keystroke waiting, the
// buffers stay within their capacities, and an Esc pressed after the burst
// reaches the port.
TEST(KeyboardController, SpaceAlwaysFindsKeyEscAfterBurst) {
  const KeyEvent space{0x39, false, ' '}, esc{0x01, false, 27};
  struct Burst {
    const char* name;
    int letters, spaces;
    int reads_per_keystroke;  // port bytes read between two keystrokes
  };
  const int q = KeyboardController::kPortCapacity, b = KeyboardController::kKeyBufferCapacity;
  const Burst bursts[] = {
      {"15 letters, 30 spaces, read after the burst", 15, 30, 0},
      {"15 letters, 16 spaces", 15, 16, 0},
      {"spaces past the port, no reads", 0, 3 * q, 0},
      {"letters past the key buffer, then spaces", 2 * b, 3 * q, 1},
      {"letters and spaces, read as fast as they come", b + 7, 4 * q, 2},
      {"letters filling the buffer, spaces read slowly", 3 * b, 5 * q, 1},
  };
  for (const Burst& burst : bursts) {
    KeyboardController controller;
    int spaces_read = 0, keys_missing = 0, largest_port = 0, largest_buffer = 0;
    auto read_one = [&] {
      unsigned char byte = controller.ReadPort();
      if (byte == 57) {
        ++spaces_read;
        if (controller.KeyWaiting()) {
          controller.TakeKey();
        } else {
          ++keys_missing;
        }
      }
      return byte;
    };
    for (int x = 0; x < burst.letters + burst.spaces; ++x) {
      controller.Press(x < burst.letters ? letter(x) : space);
      largest_port = std::max(largest_port, controller.port_count);
      largest_buffer = std::max(largest_buffer, controller.key_count);
      for (int r = 0; r < burst.reads_per_keystroke; ++r) read_one();
    }
    read_one();  // the burst over, the port has room once a keystroke is read
    read_one();
    ASSERT_TRUE(controller.Press(esc)) << burst.name << ": Esc lost";
    bool esc_read = false;
    while (controller.PortUnread() && !esc_read) esc_read = read_one() == 1;
    EXPECT_TRUE(esc_read) << burst.name;
    EXPECT_GT(spaces_read, 0) << burst.name;
    EXPECT_EQ(keys_missing, 0) << burst.name << ": " << keys_missing << " of " << spaces_read
                               << " Space makes found no keystroke";
    EXPECT_LE(largest_port, q) << burst.name;
    EXPECT_LE(largest_buffer, b) << burst.name;
  }
}

// inportb and getch on keystrokes written into a pipe.
class KeyboardInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    keyboard_attach(fds_[0]);
  }
  void TearDown() override {
    keyboard_attach(STDIN_FILENO);
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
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

TEST_F(KeyboardInput, AltKeyGivesZeroThenItsScanCode) {
  Type(
      "\x1b"
      "a");
  EXPECT_EQ(Port(5), (std::vector<int>{0x38, 0x1E, 0x9E, 0xB8, 0xB8}));
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 0x1E);
}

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

// After the end of input getch has nothing to wait for: it sleeps in poll()
// (no read, no spinning) until a signal ends the process.
TEST(KeyboardEnd, GetchAfterEndOfInputSleepsUntilASignal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    keyboard_attach(fds[0]);
    getch();
    _exit(3);  // getch came back without a key
  }
  close(fds[0]);
  // Waits for the child to settle in poll; a child that spins never does and
  // the test runs into ctest's time limit.
#ifdef SYS_poll
  constexpr long kPoll = SYS_poll;
#else
  constexpr long kPoll = SYS_ppoll;  // where poll() is built on ppoll
#endif
  while (current_syscall(child) != kPoll) {
    int status;
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "getch returned, status " << status;
    usleep(1000);
  }
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

}  // namespace

namespace {

// The paused driver's wait: a child waits with wait_for_keyboard on a pipe;
// it must settle in ppoll (no spinning), and wake for what is listed.
struct WaitingChild {
  pid_t pid = -1;
  int keys = -1;  // the pipe's writing end
};

void on_winch_for_test(int) { terminal_request_redraw(); }

// The child exits 0 once wait_for_keyboard returns with what wakes it ready:
// a key's port byte, or the redraw that SIGWINCH asks for.
WaitingChild start_waiting_child() {
  WaitingChild child;
  int fds[2];
  if (pipe(fds) != 0) return child;
  std::fflush(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    close(fds[1]);
    struct sigaction action {};
    action.sa_handler = on_winch_for_test;
    sigaction(SIGWINCH, &action, nullptr);
    keyboard_attach(fds[0]);
    wait_for_keyboard();
    bool woken_for_something = terminal_take_redraw() || inportb(0x60) == 0x1E;
    _exit(woken_for_something ? 0 : 4);
  }
  close(fds[0]);
  child.keys = fds[1];
  return child;
}

// Waits for the child to sleep in ppoll; false if it spins or ends first.
bool sleeps_in_ppoll(pid_t child) {
  for (int tries = 0; tries < 5000; ++tries) {
    if (current_syscall(child) == SYS_ppoll) return true;
    int status;
    if (waitpid(child, &status, WNOHANG) != 0) return false;
    usleep(1000);
  }
  return false;
}

int end_status(pid_t child) {
  int status = 0;
  alarm(10);  // a child that never wakes: the test fails, not hangs
  waitpid(child, &status, 0);
  alarm(0);
  return status;
}

TEST(KeyboardWait, SleepsInTheKernelUntilAKeyComes) {
  WaitingChild child = start_waiting_child();
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(sleeps_in_ppoll(child.pid)) << "not waiting in ppoll";
  usleep(100000);
  EXPECT_EQ(current_syscall(child.pid), SYS_ppoll) << "woke up with nothing come";
  ASSERT_EQ(write(child.keys, "a", 1), 1);
  int status = end_status(child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  close(child.keys);
}

TEST(KeyboardWait, ChangeOfWindowSizeWakesItToRedraw) {
  WaitingChild child = start_waiting_child();
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(sleeps_in_ppoll(child.pid)) << "not waiting in ppoll";
  kill(child.pid, SIGWINCH);
  int status = end_status(child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  close(child.keys);
}

TEST_F(KeyboardInput, WaitReturnsAtOnceWhenSomethingIsDue) {
  Type("a");
  EXPECT_EQ(inportb(0x60), 0x1E);
  wait_for_keyboard();  // the release is still unread: no wait
  EXPECT_EQ(inportb(0x60), 0x9E);
  terminal_request_redraw();
  wait_for_keyboard();  // a redraw is due: no wait
  EXPECT_TRUE(terminal_take_redraw());
  Type("\x1b");
  wait_for_keyboard();  // the ESC comes in
  EXPECT_EQ(inportb(0x60), 0x9E) << "the lone ESC decided before its time";
  wait_for_keyboard();  // until its wait has passed
  EXPECT_EQ(inportb(0x60), 0x01);
}

}  // namespace
