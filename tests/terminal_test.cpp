// The terminal layer: screen control sequences, and the terminal put back on
// every way the program ends. The ways out run in a child process whose
// standard input and output are a pseudo-terminal; afterwards the parent
// reads the terminal's modes and what reached the screen.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "app/console/console.h"
#include "app/console/terminal.h"
#include "arrays/allocation.h"
#include "testing/console_capture.h"

namespace {

const char kShowCursorBelowScreen[] = "\x1b[?25h\x1b[999;1H";
const char kHideCursor[] = "\x1b[?25l";

TEST(TerminalScreen, ClearAndCursorMovesSendTheirSequences) {
  struct MoveCase {
    int x, y;
    const char* bytes;
  };
  const MoveCase moves[] = {{1, 1, "\x1b[1;1H"}, {5, 12, "\x1b[12;5H"}, {80, 40, "\x1b[40;80H"}};
  std::string cleared = Captured(clrscr);
  std::vector<std::string> moved;
  for (const MoveCase& move : moves) moved.push_back(Captured([&] { gotoxy(move.x, move.y); }));
  EXPECT_EQ(cleared, "\x1b[2J\x1b[H");
  for (std::size_t x = 0; x < moved.size(); ++x) {
    EXPECT_EQ(moved[x], moves[x].bytes) << "gotoxy(" << moves[x].x << ", " << moves[x].y << ")";
  }
}

TEST(TerminalDeath, AbortHandlerEndsWithStatus255AndANotice) {
  EXPECT_EXIT(
      {
        install_abort_handler();
        std::abort();
      },
      ::testing::ExitedWithCode(255), "^Abnormal program termination: SIGABRT\n$");
}

TEST(TerminalDeath, FailedCheckReportsThenTheNoticeFollows) {
  EXPECT_EXIT(
      {
        install_abort_handler();
        int three = 3;
        RTRL_CHECK(three < 2);
      },
      ::testing::ExitedWithCode(255),
      "^Assertion failed at tests/terminal_test.cpp line [0-9]+: three < 2\n"
      "Abnormal program termination: SIGABRT\n$");
}

struct Pty {
  int master = -1;
  int slave = -1;
};

Pty open_pty() {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return pty;
  pty.slave = open(ptsname(pty.master), O_RDWR | O_NOCTTY);
  return pty;
}

// Everything the screen has received so far from the slave's writers: a
// marker written after them comes out of the master after all they wrote.
std::string read_screen(const Pty& pty) {
  static const std::string kMarker = "<<end of screen>>";
  std::string screen;
  if (write(pty.slave, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size())) return screen;
  char bytes[4096];
  while (screen.size() < kMarker.size() ||
         screen.compare(screen.size() - kMarker.size(), kMarker.size(), kMarker) != 0) {
    pollfd ready{pty.master, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;  // only a guard against a hang
    ssize_t got = read(pty.master, bytes, sizeof bytes);
    if (got <= 0) break;
    screen.append(bytes, static_cast<std::size_t>(got));
  }
  return screen.substr(0, screen.rfind(kMarker));
}

std::string read_all(int fd) {
  std::string text;
  char bytes[4096];
  ssize_t got;
  while ((got = read(fd, bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text.append(bytes, static_cast<std::size_t>(got));
  }
  return text;
}

bool canonical_with_echo(int fd) {
  termios modes;
  return tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
}

enum class Output { kTerminal, kBrokenPipe };

// Child statuses that mean the child went wrong before its way out.
constexpr int kModesNotEntered = 77;
constexpr int kWayOutReturned = 78;

// The child: standard input (and output, or a pipe nobody reads) on the
// terminal's slave, standard error into errors_fd; opens the console, makes
// sure it changed the modes, then takes its way out.
[[noreturn]] void run_child(const Pty& pty, Output output, int errors_fd, void (*way_out)()) {
  setpgid(0, 0);
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) signal(sig, SIG_DFL);
  dup2(pty.slave, STDIN_FILENO);
  if (output == Output::kTerminal) {
    dup2(pty.slave, STDOUT_FILENO);
  } else {
    int broken[2];
    if (pipe(broken) != 0) _exit(kModesNotEntered);
    close(broken[0]);
    dup2(broken[1], STDOUT_FILENO);
  }
  dup2(errors_fd, STDERR_FILENO);
  console_open();
  termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) != 0 || (modes.c_lflag & (ICANON | ECHO))) _exit(kModesNotEntered);
  way_out();
  _exit(kWayOutReturned);
}

struct Ending {
  int status = 0;
  bool restored = false;  // canonical input and echo back on
  std::string screen;
  std::string errors;
};

Ending end_console(Output output, void (*way_out)()) {
  Ending ending;
  Pty pty = open_pty();
  int errors[2];
  if (pty.slave < 0 || pipe(errors) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return ending;
  }
  EXPECT_TRUE(canonical_with_echo(pty.slave)) << "a new terminal starts in canonical mode";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) run_child(pty, output, errors[1], way_out);
  close(errors[1]);
  ending.errors = read_all(errors[0]);
  close(errors[0]);
  waitpid(child, &ending.status, 0);
  ending.restored = canonical_with_echo(pty.slave);
  ending.screen = read_screen(pty);
  close(pty.slave);
  close(pty.master);
  return ending;
}

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killed_by(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

struct WayOut {
  const char* name;
  Output output;
  void (*leave)();
  int exit_code;  // -1: killed by `signal`
  int signal;
  const char* errors;  // the whole error stream
};

const WayOut kWaysOut[] = {
    {"exit runs console_close", Output::kTerminal, [] { std::exit(0); }, 0, 0, ""},
    {"console_close twice", Output::kTerminal,
     [] {
       console_close();
       console_close();
       _exit(0);
     },
     0, 0, ""},
    {"SIGINT", Output::kTerminal, [] { raise(SIGINT); }, -1, SIGINT, ""},
    {"SIGTERM", Output::kTerminal, [] { raise(SIGTERM); }, -1, SIGTERM, ""},
    {"SIGHUP", Output::kTerminal, [] { raise(SIGHUP); }, -1, SIGHUP, ""},
    {"SIGQUIT", Output::kTerminal, [] { raise(SIGQUIT); }, -1, SIGQUIT, ""},
    {"abort", Output::kTerminal, [] { std::abort(); }, 255, 0, "Abnormal program termination: SIGABRT\n"},
    {"exhausted memory", Output::kTerminal, [] { out_of_memory(); }, 255, 0,
     "Virtual memory exceeded in `new'\n"},
    {"output reader gone", Output::kBrokenPipe,
     [] {
       ssize_t written = write(STDOUT_FILENO, "x\n", 2);
       (void)written;
     },
     -1, SIGPIPE, ""},
};

TEST(TerminalRestore, EveryWayOutPutsTheTerminalBack) {
  for (const WayOut& way : kWaysOut) {
    Ending ending = end_console(way.output, way.leave);
    if (way.exit_code >= 0) {
      EXPECT_TRUE(exited_with(ending.status, way.exit_code)) << way.name << ": " << describe_status(ending.status);
    } else {
      EXPECT_TRUE(killed_by(ending.status, way.signal)) << way.name << ": " << describe_status(ending.status);
    }
    EXPECT_TRUE(ending.restored) << way.name << ": canonical input and echo not back";
    EXPECT_EQ(ending.errors, way.errors) << way.name;
    if (way.output == Output::kTerminal) {
      EXPECT_NE(ending.screen.find(kShowCursorBelowScreen), std::string::npos)
          << way.name << ": cursor not shown below the screen";
      // The restore runs once however many ways out it lies on.
      std::size_t first = ending.screen.find(kShowCursorBelowScreen);
      EXPECT_EQ(ending.screen.find(kShowCursorBelowScreen, first + 1), std::string::npos) << way.name;
    }
  }
}

// Ctrl-Z: the terminal is put back while the program is stopped and the
// console's modes return when it continues.
TEST(TerminalRestore, StopPutsItBackAndContinueReturnsTheModes) {
  Pty pty = open_pty();
  ASSERT_GE(pty.slave, 0);
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    run_child(pty, Output::kTerminal, errors[1], [] {
      raise(SIGTSTP);
      termios modes;
      bool back = tcgetattr(STDIN_FILENO, &modes) == 0 && !(modes.c_lflag & (ICANON | ECHO));
      // The driver is told once to draw a standing picture again.
      bool redraw_once = terminal_take_redraw() && !terminal_take_redraw();
      _exit(!back ? 1 : !redraw_once ? 2 : 0);
    });
  }
  close(errors[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << describe_status(status);
  EXPECT_TRUE(canonical_with_echo(pty.slave)) << "modes not put back for the stop";
  std::string screen = read_screen(pty);
  // The cursor's place is saved before it moves below the screen.
  EXPECT_NE(screen.find(std::string("\x1b" "7") + kShowCursorBelowScreen), std::string::npos)
      << "cursor not saved, then shown below the screen for the stop";
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(exited_with(status, 0)) << describe_status(status)
                                      << " (1: modes not entered again, 2: no single redraw)";
  screen = read_screen(pty);
  // Erased screen, cursor back in its place, hidden again.
  EXPECT_NE(screen.find(std::string("\x1b[2J\x1b" "8") + kHideCursor), std::string::npos)
      << "screen not erased, cursor not put back and hidden again";
  EXPECT_EQ(read_all(errors[0]), "");
  close(errors[0]);
  close(pty.slave);
  close(pty.master);
}

}  // namespace
