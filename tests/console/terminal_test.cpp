// The terminal layer: screen control sequences, and the terminal put back on
// every way the program ends. The ways out run in a child process whose
// standard input and output are a pseudo-terminal; afterwards the parent
// reads the terminal's modes and what reached the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "arrays/check.h"
#include "console/console.h"
#include "console/terminal.h"
#include "testing/console_capture.h"
#include "testing/pty.h"
#include "testing/pty_child.h"

namespace {

const char kShowCursorBelowScreen[] = "\x1b[?25h\x1b[999;1H";
const char kShowCursor[] = "\x1b[?25h";
const char kHideCursor[] = "\x1b[?25l";
const char kCursorBelowScreen[] = "\x1b[999;1H";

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
      "^Assertion failed at tests/console/terminal_test.cpp line [0-9]+: three < 2\n"
      "Abnormal program termination: SIGABRT\n$");
}

// Both fatal routes run the one hook, once, where the terminal is put back:
// a failed check after its report and before the abort notice, exhausted
// memory before its message.
void write_hook_mark() {
  static const char kMark[] = "[fatal hook]\n";
  ssize_t written = write(STDERR_FILENO, kMark, sizeof kMark - 1);
  (void)written;
}

TEST(TerminalDeath, BothFatalRoutesRunTheOneHookOnce) {
  const struct {
    const char* name;
    void (*fail)();
    const char* errors;  // the whole error stream, as a pattern
  } routes[] = {
      {"failed check",
       [] {
         int three = 3;
         RTRL_CHECK(three < 2);
       },
       "^Assertion failed at tests/console/terminal_test.cpp line [0-9]+: three < 2\n"
       "\\[fatal hook\\]\n"
       "Abnormal program termination: SIGABRT\n$"},
      {"exhausted memory", [] { out_of_memory(); },
       "^\\[fatal hook\\]\nVirtual memory exceeded in `new'\n$"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    EXPECT_EXIT(
        {
          install_abort_handler();
          set_fatal_cleanup(write_hook_mark);
          route.fail();
        },
        ::testing::ExitedWithCode(255), route.errors);
  }
}

// Where the child's standard output goes: the terminal, a pipe nobody reads
// (SIGPIPE at its default or ignored), or a device that is always full.
enum class Output { kTerminal, kBrokenPipe, kBrokenPipeSigpipeIgnored, kFullDevice };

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
  // The terminal's master stays the parent's alone, so that closing it there
  // takes the terminal away.
  close(pty.master);
  dup2(pty.slave, STDIN_FILENO);
  if (output == Output::kTerminal) {
    dup2(pty.slave, STDOUT_FILENO);
  } else if (output == Output::kFullDevice) {
    int full = open("/dev/full", O_WRONLY);
    if (full < 0) _exit(kModesNotEntered);
    dup2(full, STDOUT_FILENO);
  } else {
    int broken[2];
    if (pipe(broken) != 0) _exit(kModesNotEntered);
    close(broken[0]);
    dup2(broken[1], STDOUT_FILENO);
    if (output == Output::kBrokenPipeSigpipeIgnored) signal(SIGPIPE, SIG_IGN);
  }
  dup2(errors_fd, STDERR_FILENO);
  console_open();
  termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) != 0 || (modes.c_lflag & (ICANON | ECHO)))
    _exit(kModesNotEntered);
  way_out();
  _exit(kWayOutReturned);
}

struct Ending {
  int status = 0;
  bool restored = false;  // canonical input and echo back on
  std::string screen;
  std::string errors;
};

// A child on a pseudo-terminal of its own that runs run_child with way_out.
struct ConsoleChild : PtyChild {
  ConsoleChild(Output output, void (*way_out)())
      : PtyChild([output, way_out](const Pty& pty, int errors_fd) {
          run_child(pty, output, errors_fd, way_out);
        }) {}
};

Ending end_console(Output output, void (*way_out)()) {
  Ending ending;
  ConsoleChild child(output, way_out);
  if (child.pid < 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return ending;
  }
  EXPECT_TRUE(child.started_canonical) << "a new terminal starts in canonical mode";
  ending.errors = read_all(child.errors);
  waitpid(child.pid, &ending.status, 0);
  ending.restored = canonical_with_echo(child.pty.slave);
  ending.screen = read_screen(child.pty);
  return ending;
}

struct WayOut {
  const char* name;
  Output output;
  void (*leave)();
  int exit_code;  // -1: killed by `signal`
  int signal;
  const char* errors;  // the whole error stream
};

volatile bool stop_recursing = false;

// Recurses until the stack runs out.
int overflow_the_stack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (stop_recursing) return frame[0];
  return overflow_the_stack(depth + 1) + frame[0];
}

// The driver's passes: a frame each, flushed; returns only if the program
// goes on after its output has failed.
void draw_frames() {
  for (int pass = 0; pass < 100; ++pass) {
    cprintf("frame\n");
    console_flush();
  }
}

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
    // Every other signal whose default action ends the process.
    {"SIGUSR1", Output::kTerminal, [] { raise(SIGUSR1); }, -1, SIGUSR1, ""},
    {"SIGUSR2", Output::kTerminal, [] { raise(SIGUSR2); }, -1, SIGUSR2, ""},
    {"SIGALRM", Output::kTerminal, [] { raise(SIGALRM); }, -1, SIGALRM, ""},
    {"SIGVTALRM", Output::kTerminal, [] { raise(SIGVTALRM); }, -1, SIGVTALRM, ""},
    {"SIGPROF", Output::kTerminal, [] { raise(SIGPROF); }, -1, SIGPROF, ""},
    {"SIGXCPU", Output::kTerminal, [] { raise(SIGXCPU); }, -1, SIGXCPU, ""},
    {"SIGXFSZ", Output::kTerminal, [] { raise(SIGXFSZ); }, -1, SIGXFSZ, ""},
    {"SIGSYS", Output::kTerminal, [] { raise(SIGSYS); }, -1, SIGSYS, ""},
    {"SIGTRAP", Output::kTerminal, [] { raise(SIGTRAP); }, -1, SIGTRAP, ""},
    {"SIGSEGV", Output::kTerminal, [] { raise(SIGSEGV); }, -1, SIGSEGV, ""},
#ifdef SIGIO
    {"SIGIO", Output::kTerminal, [] { raise(SIGIO); }, -1, SIGIO, ""},
#endif
#ifdef SIGPWR
    {"SIGPWR", Output::kTerminal, [] { raise(SIGPWR); }, -1, SIGPWR, ""},
#endif
#ifdef SIGRTMIN
    {"SIGRTMIN", Output::kTerminal, [] { raise(SIGRTMIN); }, -1, SIGRTMIN, ""},
    {"SIGRTMAX", Output::kTerminal, [] { raise(SIGRTMAX); }, -1, SIGRTMAX, ""},
#endif
    // The handler runs on a stack of its own.
    {"stack overflow", Output::kTerminal, [] { overflow_the_stack(0); }, -1, SIGSEGV, ""},
    {"abort", Output::kTerminal, [] { std::abort(); }, 255, 0,
     "Abnormal program termination: SIGABRT\n"},
    {"exhausted memory", Output::kTerminal, [] { out_of_memory(); }, 255, 0,
     "Virtual memory exceeded in `new'\n"},
    // Sent with kill, or from another pipe: the output is the terminal,
    // whose cursor comes back.
    {"SIGPIPE, output a terminal", Output::kTerminal, [] { raise(SIGPIPE); }, -1, SIGPIPE, ""},
    {"output reader gone", Output::kBrokenPipe,
     [] {
       ssize_t written = write(STDOUT_FILENO, "x\n", 2);
       (void)written;
     },
     -1, SIGPIPE, ""},
    // An output that fails otherwise ends the program with status 1.
    {"output reader gone, SIGPIPE ignored", Output::kBrokenPipeSigpipeIgnored, draw_frames, 1, 0,
     "rtrl-adder: cannot write to standard output: Broken pipe\n"},
    {"output a full device", Output::kFullDevice, draw_frames, 1, 0,
     "rtrl-adder: cannot write to standard output: No space left on device\n"},
};

#if defined(__SANITIZE_ADDRESS__)
#define RTRL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RTRL_ADDRESS_SANITIZER 1
#endif
#endif

// AddressSanitizer's handler of SIGSEGV is there before the console's; by
// the rule of an ending signal it has its say once the terminal is back:
// its report and exit status 1.
bool sanitizer_has_its_say(int sig) {
#ifdef RTRL_ADDRESS_SANITIZER
  return sig == SIGSEGV;
#else
  (void)sig;
  return false;
#endif
}

TEST(TerminalRestore, EveryWayOutPutsTheTerminalBack) {
  for (const WayOut& way : kWaysOut) {
    Ending ending = end_console(way.output, way.leave);
    const bool sanitizer = way.exit_code < 0 && sanitizer_has_its_say(way.signal) &&
                           ending.errors.find("ERROR: AddressSanitizer: ") != std::string::npos;
    if (sanitizer) {
      EXPECT_TRUE(exited_with(ending.status, 1))
          << way.name << ": " << describe_status(ending.status);
    } else if (way.exit_code >= 0) {
      EXPECT_TRUE(exited_with(ending.status, way.exit_code))
          << way.name << ": " << describe_status(ending.status);
    } else {
      EXPECT_TRUE(killed_by(ending.status, way.signal))
          << way.name << ": " << describe_status(ending.status);
    }
    EXPECT_TRUE(ending.restored) << way.name << ": canonical input and echo not back";
    if (!sanitizer) {
      EXPECT_EQ(ending.errors, way.errors) << way.name;
    }
    if (way.output == Output::kTerminal) {
      EXPECT_NE(ending.screen.find(kShowCursorBelowScreen), std::string::npos)
          << way.name << ": cursor not shown below the screen";
      // The restore runs once however many ways out it lies on.
      std::size_t first = ending.screen.find(kShowCursorBelowScreen);
      EXPECT_EQ(ending.screen.find(kShowCursorBelowScreen, first + 1), std::string::npos)
          << way.name;
    }
  }
}

// The child's status once it ends, or, should it still run after 10 s,
// a failure and SIGKILL.
int status_within_10s(pid_t pid) {
  int status = 0;
  for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10 * 1000);
  }
  ADD_FAILURE() << "still running 10 s later";
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

void ignore_hang_up_and_show_a_frame() {
  signal(SIGHUP, SIG_IGN);
  cprintf("frame\n");
  console_flush();
}

// A terminal that goes away (its master closed, as a terminal emulator or an
// ssh server does) ends the program as a hang-up does, with SIGHUP ignored
// and none sent (the terminal is not the child's controlling one): while it
// draws (its writes fail with EIO), while it waits for a key on the terminal
// (the read ends), and while it waits in getch with the keys at their end
// and only the output on the terminal (the output's hang-up wakes it).
TEST(TerminalRestore, AGoneTerminalEndsTheProgramAsAHangUp) {
  const struct {
    const char* name;
    void (*wait)();
  } ways[] = {
      {"drawing",
       [] {
         ignore_hang_up_and_show_a_frame();
         for (;;) {
           cprintf("frame\n");
           console_flush();
         }
       }},
      {"paused, waiting for a key",
       [] {
         ignore_hang_up_and_show_a_frame();
         for (;;) {
           wait_for_keyboard();
           inportb(0x60);
         }
       }},
      {"in getch, the keys at their end",
       [] {
         int keys[2];
         if (pipe(keys) != 0) _exit(kModesNotEntered);
         close(keys[1]);
         keyboard_attach(keys[0]);
         ignore_hang_up_and_show_a_frame();
         getch();
       }},
  };
  for (const auto& way : ways) {
    ConsoleChild child(Output::kTerminal, way.wait);
    ASSERT_GE(child.pid, 0) << "no pseudo-terminal";
    // The first frame: the child is on its way; then the terminal goes.
    std::string seen;
    char bytes[4096];
    while (seen.find("frame") == std::string::npos) {
      pollfd ready{child.pty.master, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) break;
      ssize_t got = read(child.pty.master, bytes, sizeof bytes);
      if (got <= 0) break;
      seen.append(bytes, static_cast<std::size_t>(got));
    }
    EXPECT_NE(seen.find("frame"), std::string::npos) << way.name << ": no frame";
    close(child.pty.master);
    child.pty.master = -1;
    int status = status_within_10s(child.pid);
    EXPECT_TRUE(killed_by(status, SIGHUP)) << way.name << ": " << describe_status(status);
    EXPECT_EQ(read_all(child.errors), "") << way.name;
  }
}

// Ctrl-Z: held off until the frame's flush, where the terminal is put back
// while the program is stopped; the console's modes return when it
// continues.
TEST(TerminalRestore, StopPutsItBackAndContinueReturnsTheModes) {
  ConsoleChild child(Output::kTerminal, [] {
    raise(SIGTSTP);
    console_flush();  // the stop happens here
    termios modes;
    bool back = tcgetattr(STDIN_FILENO, &modes) == 0 && !(modes.c_lflag & (ICANON | ECHO));
    // The driver is told once to draw a standing picture again.
    bool redraw_once = terminal_take_redraw() && !terminal_take_redraw();
    _exit(!back ? 1 : !redraw_once ? 2 : 0);
  });
  ASSERT_GE(child.pid, 0) << "no pseudo-terminal";
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << describe_status(status);
  EXPECT_TRUE(canonical_with_echo(child.pty.slave)) << "modes not put back for the stop";
  std::string screen = read_screen(child.pty);
  // The cursor's place is saved before it moves below the screen.
  EXPECT_NE(screen.find(std::string("\x1b"
                                    "7") +
                        kShowCursorBelowScreen),
            std::string::npos)
      << "cursor not saved, then shown below the screen for the stop";
  kill(child.pid, SIGCONT);
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  EXPECT_TRUE(exited_with(status, 0))
      << describe_status(status) << " (1: modes not entered again, 2: no single redraw)";
  screen = read_screen(child.pty);
  // Erased screen, cursor back in its place, hidden again.
  EXPECT_NE(screen.find(std::string("\x1b[2J\x1b"
                                    "8") +
                        kHideCursor),
            std::string::npos)
      << "screen not erased, cursor not put back and hidden again";
  EXPECT_EQ(read_all(child.errors), "");
}

// Ctrl-Z while a frame is held in the output buffer: the process goes on to
// the flush, the frame reaches the terminal whole, and only then does the
// stop put the terminal back.
TEST(TerminalRestore, StopWhileAFrameIsHeldWaitsForItsFlush) {
  ConsoleChild child(Output::kTerminal, [] {
    cprintf("first half of a frame, ");
    raise(SIGTSTP);
    // Not stopped yet: the terminal is still the console's.
    bool running_on = terminal_active() && !terminal_take_redraw();
    cprintf("second half");
    console_flush();  // the stop happens here
    bool redrawn = terminal_take_redraw();
    _exit(!running_on ? 1 : !redrawn ? 2 : 0);
  });
  ASSERT_GE(child.pid, 0) << "no pseudo-terminal";
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << describe_status(status);
  EXPECT_TRUE(canonical_with_echo(child.pty.slave)) << "modes not put back for the stop";
  std::string screen = read_screen(child.pty);
  EXPECT_NE(screen.find(std::string("first half of a frame, second half\x1b"
                                    "7") +
                        kShowCursorBelowScreen),
            std::string::npos)
      << "the frame did not come out whole before the stop: " << screen;
  kill(child.pid, SIGCONT);
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  EXPECT_TRUE(exited_with(status, 0))
      << describe_status(status) << " (1: stopped before the flush, 2: no redraw after it)";
  EXPECT_EQ(read_all(child.errors), "");
}

// The child's status once it stops or ends, within 10 s (then it is killed).
int stopped_or_ended_within_10s(pid_t pid) {
  int status = 0;
  for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
    if (waitpid(pid, &status, WNOHANG | WUNTRACED) == pid) return status;
    usleep(10 * 1000);
  }
  ADD_FAILURE() << "neither stopped nor ended 10 s later";
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

// A continue right behind a stop, both before the frame's flush (kill -TSTP
// then kill -CONT from a parent without job control): the continue has
// dropped the stop, and the flush finds none to take; the program runs on in
// the console's modes, with nothing to redraw.
TEST(TerminalRestore, AContinueBeforeTheFlushCancelsTheStop) {
  ConsoleChild child(Output::kTerminal, [] {
    cprintf("a frame");
    raise(SIGTSTP);
    raise(SIGCONT);
    console_flush();
    const bool ran_on = terminal_active() && !terminal_take_redraw();
    _exit(ran_on ? 0 : 1);
  });
  ASSERT_GE(child.pid, 0) << "no pseudo-terminal";
  int status = stopped_or_ended_within_10s(child.pid);
  if (WIFSTOPPED(status)) {
    ADD_FAILURE() << "stopped after the continue";
    kill(child.pid, SIGCONT);
    status = status_within_10s(child.pid);
  }
  EXPECT_TRUE(exited_with(status, 0)) << describe_status(status) << " (1: left the screen)";
  EXPECT_EQ(read_all(child.errors), "");
}

// Whether the child of the paused stop is to watch for stops by a
// descriptor; set before each fork.
bool paused_child_has_descriptor = true;

// A stop that comes while the program waits, paused, for a key: the wait
// takes it (the terminal put back, the process stopped), whether a
// descriptor watches for it or, where none can be had (every descriptor in
// use), the wait looks for it in steps; on the continue the modes return and
// a redraw is due.
TEST(TerminalRestore, AStopWhilePausedIsTakenInTheWait) {
  for (const bool descriptor : {true, false}) {
    SCOPED_TRACE(descriptor ? "watched by a descriptor"
                            : "no descriptor left: looked for in steps");
    paused_child_has_descriptor = descriptor;
    PtyChild child([](const Pty& pty, int errors_fd) {
      if (!paused_child_has_descriptor) {
        // The lowest free descriptor is the limit: the console can open none
        // (run_child closes the master too, which would free one below it).
        close(pty.master);
        const int lowest = dup(STDERR_FILENO);
        close(lowest);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowest);
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      run_child(pty, Output::kTerminal, errors_fd, [] {
        if ((stop_watch_fd() >= 0) != paused_child_has_descriptor) _exit(3);
        cprintf("paused\n");
        console_flush();
        wait_for_keyboard();
        termios modes;
        const bool back =
            tcgetattr(STDIN_FILENO, &modes) == 0 && !(modes.c_lflag & (ICANON | ECHO));
        const bool redrawn = terminal_take_redraw();
        _exit(!back ? 1 : !redrawn ? 2 : 0);
      });
    });
    ASSERT_GE(child.pid, 0) << "no pseudo-terminal";
    std::string seen;
    char bytes[4096];
    while (seen.find("paused") == std::string::npos) {
      pollfd ready{child.pty.master, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) break;
      const ssize_t got = read(child.pty.master, bytes, sizeof bytes);
      if (got <= 0) break;
      seen.append(bytes, static_cast<std::size_t>(got));
    }
    ASSERT_NE(seen.find("paused"), std::string::npos) << "no frame before the wait";
    usleep(50 * 1000);  // into its wait
    kill(child.pid, SIGTSTP);
    int status = stopped_or_ended_within_10s(child.pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << describe_status(status) << " (3: descriptor or not)";
    EXPECT_TRUE(canonical_with_echo(child.pty.slave)) << "modes not put back for the stop";
    kill(child.pid, SIGCONT);
    status = status_within_10s(child.pid);
    EXPECT_TRUE(exited_with(status, 0))
        << describe_status(status) << " (1: modes not entered again, 2: no redraw)";
    EXPECT_EQ(read_all(child.errors), "");
  }
}

// ---- The byte stream of a seeded run, on a terminal and off one ---------

struct SeededRun {
  std::string stream;  // every byte the program wrote to standard output
  long writes = -1;    // its write calls, from /proc/self/io
  int status = -1;
};

// The write calls this process has made so far, or -1.
long write_calls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

// The driver, seeded, with keys typed into a pipe: 'a', two Spaces (pause,
// resume), 'b', Esc. Standard output is the slave of a raw pseudo-terminal
// (whole frames) or a pipe (line by line); the parent reads every byte.
SeededRun run_seeded(bool on_terminal) {
  SeededRun run;
  int keys[2], result[2], out[2] = {-1, -1};
  if (pipe(keys) != 0 || pipe(result) != 0) return run;
  if (on_terminal) {
    // Raw: the bytes as written, "\n" not turned into "\r\n".
    const Pty pty = open_pty(true);
    if (pty.slave < 0) return run;
    out[0] = pty.master;
    out[1] = pty.slave;
  } else if (pipe(out) != 0) {
    return run;
  }
  if (write(keys[1], "a  b\x1b", 5) != 5) return run;
  close(keys[1]);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) signal(sig, SIG_DFL);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    keyboard_attach(keys[0]);
    console_open();
    int status = run_driver(20240607);
    console_close();
    long writes = write_calls();
    if (write(result[1], &writes, sizeof writes) != sizeof writes) _exit(99);
    _exit(status);
  }
  close(out[1]);
  close(result[1]);
  char bytes[4096];
  for (;;) {
    ssize_t got = read(out[0], bytes, sizeof bytes);
    if (got > 0) {
      run.stream.append(bytes, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // end of the pipe, or EIO once the terminal's slave is closed
    }
  }
  if (read(result[0], &run.writes, sizeof run.writes) != sizeof run.writes) run.writes = -1;
  waitpid(child, &run.status, 0);
  close(out[0]);
  close(result[0]);
  close(keys[0]);
  return run;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// On a terminal the frames go out whole, one write each, and yet the bytes
// and their order are exactly those of the line-by-line path.
TEST(OutputStream, TerminalFramesAreTheLineBufferedBytes) {
  SeededRun lines = run_seeded(false);
  SeededRun frames = run_seeded(true);
  ASSERT_TRUE(exited_with(lines.status, 0)) << describe_status(lines.status);
  ASSERT_TRUE(exited_with(frames.status, 0)) << describe_status(frames.status);
  const int frame_count = count_of(lines.stream, "keycmd: ");
  EXPECT_EQ(frame_count, 7);  // a a' Space, paused: Space' Space, Space' b b' Esc
  EXPECT_EQ(count_of(lines.stream, "getch\n"), 2);
  // The cursor is hidden and shown on the terminal only; a pipe's reader may
  // be a terminal of the user's ("| head"), whose cursor stays as it is.
  EXPECT_EQ(frames.stream.rfind(std::string(kHideCursor) + "\x1b[2J\x1b[H", 0), 0u);
  EXPECT_EQ(frames.stream.substr(frames.stream.size() - sizeof kShowCursorBelowScreen + 1),
            kShowCursorBelowScreen);
  EXPECT_EQ(lines.stream.rfind("\x1b[2J\x1b[H", 0), 0u);
  EXPECT_EQ(lines.stream.substr(lines.stream.size() - sizeof kCursorBelowScreen + 1),
            kCursorBelowScreen);
  EXPECT_EQ(count_of(lines.stream, kHideCursor), 0);
  EXPECT_EQ(count_of(lines.stream, kShowCursor), 0);
  // Apart from those two sequences, the same bytes in the same order.
  std::string frames_without_cursor = frames.stream;
  for (const char* sequence : {kHideCursor, kShowCursor}) {
    for (std::size_t at; (at = frames_without_cursor.find(sequence)) != std::string::npos;)
      frames_without_cursor.erase(at, std::strlen(sequence));
  }
  EXPECT_EQ(frames_without_cursor.size(), lines.stream.size());
  EXPECT_TRUE(frames_without_cursor == lines.stream)
      << "the streams first differ at byte "
      << std::mismatch(frames_without_cursor.begin(), frames_without_cursor.end(),
                       lines.stream.begin(), lines.stream.end())
                 .first -
             frames_without_cursor.begin();
  // One write a frame, one for the console's opening and one at its end,
  // and one for the "getch" line shown while paused; line by line is one a
  // line.
  ASSERT_GE(frames.writes, 0) << "no /proc/self/io";
  EXPECT_LE(frames.writes, frame_count + 3);
  EXPECT_GE(lines.writes, 30L * frame_count);
}

}  // namespace

namespace {

// The locale's character set decides the shades; the program's own locale
// stays "C" whatever the look-up found.
TEST(TerminalLocale, Utf8FromTheEnvironment) {
  const struct {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  } cases[] = {
      {"C", nullptr, "C.UTF-8", false},
      {"POSIX", nullptr, nullptr, false},
      {"C.UTF-8", nullptr, nullptr, true},
      {"", nullptr, "C.UTF-8", true},
      {nullptr, "C", "C.UTF-8", false},
      {nullptr, "C.UTF-8", "C", true},
      {nullptr, nullptr, nullptr, false},
      {"xx_NOWHERE.UTF-8", nullptr, nullptr, true},  // not installed: its name
      {"xx_NOWHERE.ISO-8859-1", nullptr, "C.UTF-8", false},
  };
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string saved[3];
  bool had[3];
  for (int x = 0; x < 3; ++x) {
    const char* value = std::getenv(names[x]);
    had[x] = value != nullptr;
    if (had[x]) saved[x] = value;
  }
  for (const auto& c : cases) {
    const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
    for (int x = 0; x < 3; ++x) {
      if (values[x] == nullptr) {
        unsetenv(names[x]);
      } else {
        setenv(names[x], values[x], 1);
      }
    }
    EXPECT_EQ(locale_is_utf8(), c.utf8) << "LC_ALL=" << (c.lc_all ? c.lc_all : "(unset)")
                                        << " LC_CTYPE=" << (c.lc_ctype ? c.lc_ctype : "(unset)")
                                        << " LANG=" << (c.lang ? c.lang : "(unset)");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  }
  for (int x = 0; x < 3; ++x) {
    if (had[x]) {
      setenv(names[x], saved[x].c_str(), 1);
    } else {
      unsetenv(names[x]);
    }
  }
}

}  // namespace
