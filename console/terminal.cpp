// The console's screen control and terminal modes; the escape sequences it
// sends are listed in terminal.h.
#include "console/terminal.h"

#include <langinfo.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "arrays/check.h"
#include "console/output.h"
#include "console/signals.h"

namespace {

const char kHideCursor[] = "\x1b[?25l";
const char kSaveCursor[] =
    "\x1b"
    "7";
const char kEraseAndReturnCursor[] =
    "\x1b[2J\x1b"
    "8";
const char kShowCursorBelowScreen[] = "\x1b[?25h\x1b[999;1H";
// The same for output that is no terminal: the cursor, hidden or shown, is a
// terminal's, and a terminal that reads the stream later (`| head`, `| tee`)
// is the user's, whose cursor is left as it was.
const char kCursorBelowScreen[] = "\x1b[999;1H";

termios saved_modes;                    // the terminal's own modes, taken once
termios console_modes;                  // non-canonical input without echo
volatile sig_atomic_t modes_saved = 0;  // saved_modes holds the terminal's modes
// The console is open: its modes belong in force, apart from a stop. Set
// before the modes change and cleared before they go back, so that a signal
// at any moment in between finds the restore to do.
volatile sig_atomic_t wanted = 0;
volatile sig_atomic_t active = 0;  // the console's modes are (or are being put) in force
volatile sig_atomic_t redraw = 0;  // the screen was erased after a stop
// Standard output is a terminal: the cursor is hidden while the console is
// open and shown again on every way out. Set by console_open.
volatile sig_atomic_t output_on_terminal = 0;

// The restore's sequence, the cursor shown on a terminal only.
const char* restore_sequence(std::size_t* n) {
  const char* bytes = output_on_terminal ? kShowCursorBelowScreen : kCursorBelowScreen;
  *n = output_on_terminal ? sizeof kShowCursorBelowScreen - 1 : sizeof kCursorBelowScreen - 1;
  return bytes;
}

// Whole buffer to fd; async-signal-safe. A failing write gives up quietly.
void write_all(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t written = write(fd, bytes, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
}

// tcsetattr on standard input. SIGTTOU is held off meanwhile, so that a
// process in the background still sets the modes instead of being stopped.
void set_modes(const termios& modes) {
  sigset_t hold, before;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  sigprocmask(SIG_BLOCK, &hold, &before);
  while (tcsetattr(STDIN_FILENO, TCSANOW, &modes) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void restore_for_fatal_end() { terminal_restore(true); }

// False while standard input is a terminal whose foreground is another
// process group: the program is a background job there.
bool in_foreground() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

// A background job that would change the terminal's modes under the shell
// stops instead (as the terminal stops one that writes with tostop), until it
// is continued in the foreground; `bg` only stops it again. Where a stop does
// nothing (SIGTTOU ignored, an orphaned job) it waits in steps of 0.1 s.
// Async-signal-safe.
void wait_for_foreground() {
  struct sigaction current {};
  sigaction(SIGTTOU, nullptr, &current);
  const bool can_stop = current.sa_handler == SIG_DFL;
  while (!in_foreground()) {
    if (can_stop) raise(SIGTTOU);
    if (!in_foreground()) {
      timespec step{0, 100 * 1000 * 1000};
      nanosleep(&step, nullptr);
    }
  }
}

}  // namespace

void terminal_restore(bool write_output) {
  if (!active) return;
  int saved_errno = errno;
  // Written while the console's modes, which keep output when a signal key
  // is typed (NOFLSH), still stand: a Ctrl-C or Ctrl-\ typed after the one
  // that ends the program cannot discard it before the terminal shows it.
  if (write_output) {
    std::size_t n;
    const char* bytes = restore_sequence(&n);
    write_all(STDOUT_FILENO, bytes, n);
  }
  if (modes_saved) set_modes(saved_modes);
  active = 0;
  errno = saved_errno;
}

void terminal_suspend() {
  if (!active) return;
  int saved_errno = errno;
  write_all(STDOUT_FILENO, kSaveCursor, sizeof kSaveCursor - 1);
  errno = saved_errno;
  terminal_restore(true);
}

void terminal_resume() {
  if (!wanted) return;  // closed meanwhile
  int saved_errno = errno;
  if (modes_saved) wait_for_foreground();
  // Marked first: a fatal signal from here on restores.
  active = 1;
  if (modes_saved) set_modes(console_modes);
  write_all(STDOUT_FILENO, kEraseAndReturnCursor, sizeof kEraseAndReturnCursor - 1);
  if (output_on_terminal) write_all(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1);
  redraw = 1;
  errno = saved_errno;
}

bool terminal_take_redraw() {
  if (!redraw) return false;
  redraw = 0;
  return true;
}

bool terminal_redraw_pending() { return redraw != 0; }

void terminal_request_redraw() { redraw = 1; }

bool terminal_window_size(int* columns, int* rows) {
  if (console_captured() || !isatty(STDOUT_FILENO)) return false;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

bool terminal_active() { return active != 0; }

bool terminal_output_is_terminal() { return output_on_terminal != 0; }

bool terminal_is_dumb() {
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && term != nullptr && std::strcmp(term, "dumb") == 0;
}

bool locale_is_utf8() {
  // The character set of the user's locale, looked up without keeping it: the
  // program's own stays "C" (numbers print with a decimal point).
  std::string before = std::setlocale(LC_CTYPE, nullptr);
  bool utf8;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
  } else {
    // A locale that is not installed: its name says what the terminal shows.
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      name = std::getenv(variable);
      if (name != nullptr && *name != '\0') break;
    }
    utf8 = name != nullptr &&
           (strcasestr(name, "UTF-8") != nullptr || strcasestr(name, "utf8") != nullptr);
  }
  std::setlocale(LC_CTYPE, before.c_str());
  return utf8;
}

void console_open() {
  // Stops wait for the end of a frame from here on, before the modes change.
  hold_stops();
  static bool first = true;
  if (first) {
    first = false;
    install_signal_handlers();
    install_abort_handler();
    std::atexit(console_close);
  }
  set_fatal_cleanup(restore_for_fatal_end);
  // On a terminal a frame goes out in one write; a pipe or a file gets the
  // same bytes line by line.
  output_on_terminal = isatty(STDOUT_FILENO) == 1;
  console_buffer_frames(output_on_terminal);
  console_ascii_shades(!locale_is_utf8());
  if (!modes_saved && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_modes) == 0) {
    console_modes = saved_modes;
    console_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // Ctrl-S and Ctrl-Q are keys like any other, not a stop and a restart
    // of the output (IXON), which would leave the program blocked in its
    // write with every key unread.
    console_modes.c_iflag &= static_cast<tcflag_t>(~IXON);
    // A signal key keeps what was written (the terminal's default discards
    // it), so that the last screen and the restore's sequence reach the
    // terminal however many signal keys follow.
    console_modes.c_lflag |= NOFLSH;
    console_modes.c_cc[VMIN] = 1;  // reads follow a poll, so they never wait
    console_modes.c_cc[VTIME] = 0;
    modes_saved = 1;
  }
  if (modes_saved) wait_for_foreground();
  // Marked first, then the modes change: a fatal signal at any moment finds
  // the restore to do, and at worst puts back modes not yet changed.
  wanted = 1;
  active = 1;
  if (modes_saved) set_modes(console_modes);
  if (output_on_terminal) console_write(kHideCursor, sizeof kHideCursor - 1);
  console_flush();
}

void console_close() {
  if (!wanted) return;
  // A stop from here on does not enter the console's modes again.
  wanted = 0;
  // Through the output stream, after everything written before.
  std::size_t n;
  const char* bytes = restore_sequence(&n);
  console_write(bytes, n);
  // Written out before the modes go back; a stop that comes meanwhile is
  // taken after them, by the second flush, with the terminal as it was.
  std::fflush(stdout);
  if (modes_saved) set_modes(saved_modes);
  active = 0;
  console_flush();
  // A stop that comes from now on stops the process at once.
  release_stops();
}

void clrscr() {
  static const char kClear[] = "\x1b[2J\x1b[H";
  console_write(kClear, sizeof kClear - 1);
}

void gotoxy(int x, int y) {
  char move[32];
  int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", y, x);
  if (n > 0) console_write(move, static_cast<std::size_t>(n));
}
