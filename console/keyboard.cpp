#include "console/keyboard.h"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "console/output.h"
#include "console/signals.h"
#include "console/terminal.h"

namespace {

struct Keyboard {
  KeyboardController controller;
  KeyDecoder decoder;
  int fd = STDIN_FILENO;
  bool ended = false;  // read gave end of input or failed: never read again
  int terminal = -1;   // the input is a terminal (1) or not (0); -1: not yet looked at
};

Keyboard keyboard;

long long now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void press_all(const KeyEvent* keys, int count) {
  for (int x = 0; x < count; ++x) keyboard.controller.Press(keys[x]);
}

// The input gave its end or failed. A pipe or a file then simply brings no
// more keys; a terminal in the console's modes (which have no end-of-file
// key) has gone away, and the program with it.
void input_ended(KeyEvent* keys) {
  if (keyboard.terminal == 1) end_for_lost_terminal();
  keyboard.ended = true;
  press_all(keys, keyboard.decoder.End(keys));
}

// Standard output when it is a terminal, watched (for no event but its
// hang-up) in every wait of the keyboard, so that a terminal that goes away
// ends the program even while no key comes and nothing is written.
pollfd output_watch() { return pollfd{terminal_output_is_terminal() ? STDOUT_FILENO : -1, 0, 0}; }

void end_if_hung_up(const pollfd& watch) {
  if (watch.fd >= 0 && (watch.revents & (POLLHUP | POLLERR)) != 0) end_for_lost_terminal();
}

// The descriptor that a pending stop makes readable, watched in every wait
// that may last, so that a stop held off (signals.h) is taken while the
// program waits; where there is none, the waits look every kStopLookMs.
pollfd stop_watch() { return pollfd{stop_watch_fd(), POLLIN, 0}; }

// Reads what is waiting on the input (one read) and decodes it; keystrokes
// that find the port full are lost. timeout_ms as for poll: 0 only looks, -1
// waits for a byte. A lone ESC that has waited its time becomes Esc.
void take_in_input(int timeout_ms) {
  KeyEvent keys[key_decoding::kMaxEventsPerByte];
  if (!keyboard.ended) {
    if (keyboard.terminal < 0) keyboard.terminal = isatty(keyboard.fd);
    // A wait watches for a stop as well; a look (timeout 0) leaves it to the
    // frame's flush.
    pollfd watched[3] = {{keyboard.fd, POLLIN, 0}, output_watch(), stop_watch()};
    const int watches = timeout_ms == 0 ? 2 : 3;
    int ready = poll(watched, watches, timeout_ms == 0 ? 0 : stop_look_ms(timeout_ms));
    if (ready > 0) end_if_hung_up(watched[1]);
    if (ready > 0 && watched[0].revents != 0) {
      unsigned char bytes[256];
      ssize_t got = read(keyboard.fd, bytes, sizeof bytes);
      long long now = now_ms();
      if (got > 0) {
        for (ssize_t x = 0; x < got; ++x)
          press_all(keys, keyboard.decoder.Feed(bytes[x], now, keys));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_ended(keys);
      }
    } else if (ready < 0 && errno != EINTR) {
      input_ended(keys);
    }
    if (watches == 3) take_pending_stop();
  }
  press_all(keys, keyboard.decoder.Expire(now_ms(), keys));
}

}  // namespace

void keyboard_attach(int fd) {
  keyboard.controller = KeyboardController();
  keyboard.decoder = KeyDecoder();
  keyboard.fd = fd;
  keyboard.ended = false;
  keyboard.terminal = -1;
}

unsigned char inportb(unsigned short port) {
  if (port != 0x60) return 0xFF;  // nothing else of the PC is there
  take_in_input(0);
  return keyboard.controller.ReadPort();
}

void wait_for_keyboard() {
  if (keyboard.controller.PortUnread()) return;
  // The signal after which the screen is drawn again is held off between
  // the look at the redraw and the wait, and let in by the wait itself, so
  // that none comes unseen in between; a stop, held off throughout, is
  // watched by its descriptor, or looked for in steps where there is none.
  sigset_t wake, before;
  sigemptyset(&wake);
  sigaddset(&wake, SIGWINCH);
  sigprocmask(SIG_BLOCK, &wake, &before);
  while (!terminal_redraw_pending() && !stop_pending()) {
    const long long wait = keyboard.decoder.WaitMs(now_ms());
    const int wait_ms = wait < 0 ? -1 : static_cast<int>(std::min(wait, 1LL << 30));
    const int look = stop_look_ms(wait_ms);
    timespec timeout{static_cast<time_t>(look / 1000), static_cast<long>(look % 1000) * 1000000};
    // At the end of input nothing but a signal comes: the descriptor is left out.
    pollfd watched[3] = {
        {keyboard.ended ? -1 : keyboard.fd, POLLIN, 0}, output_watch(), stop_watch()};
    const int ready = ppoll(watched, 3, look < 0 ? nullptr : &timeout, &before);
    if (ready > 0) end_if_hung_up(watched[1]);
    // Woken by a key, a stop's descriptor, a signal or the decoder's own
    // time; a look for a stop in between waits on.
    if (ready != 0 || look == wait_ms) break;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  take_pending_stop();
}

int getch() {
  // Whatever was written shows before the wait.
  console_flush();
  while (!keyboard.controller.KeyWaiting()) {
    if (keyboard.ended) {
      // No key will ever come: sleep until a signal ends the process, or
      // the terminal of the output goes away; a stop is taken meanwhile.
      pollfd watched[2] = {output_watch(), stop_watch()};
      if (poll(watched, 2, stop_look_ms(-1)) > 0) end_if_hung_up(watched[0]);
      take_pending_stop();
      continue;
    }
    long long wait = keyboard.decoder.WaitMs(now_ms());
    take_in_input(wait < 0 ? -1 : static_cast<int>(wait));
  }
  return keyboard.controller.TakeKey();
}
