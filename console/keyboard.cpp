#include "console/keyboard.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "console/output.h"
#include "console/terminal.h"

namespace {

struct Keyboard {
  KeyboardController controller;
  KeyDecoder decoder;
  int fd = STDIN_FILENO;
  bool ended = false;  // read gave end of input or failed: never read again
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

// Reads what is waiting on the input (one read) and decodes it; keystrokes
// that find the port full are lost. timeout_ms as for poll: 0 only looks, -1
// waits for a byte. A lone ESC that has waited its time becomes Esc.
void take_in_input(int timeout_ms) {
  KeyEvent keys[key_decoding::kMaxEventsPerByte];
  if (!keyboard.ended) {
    pollfd input{keyboard.fd, POLLIN, 0};
    int ready = poll(&input, 1, timeout_ms);
    if (ready > 0) {
      unsigned char bytes[256];
      ssize_t got = read(keyboard.fd, bytes, sizeof bytes);
      long long now = now_ms();
      if (got > 0) {
        for (ssize_t x = 0; x < got; ++x)
          press_all(keys, keyboard.decoder.Feed(bytes[x], now, keys));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        keyboard.ended = true;
        press_all(keys, keyboard.decoder.End(keys));
      }
    } else if (ready < 0 && errno != EINTR) {
      keyboard.ended = true;
      press_all(keys, keyboard.decoder.End(keys));
    }
  }
  press_all(keys, keyboard.decoder.Expire(now_ms(), keys));
}

}  // namespace

void keyboard_attach(int fd) {
  keyboard.controller = KeyboardController();
  keyboard.decoder = KeyDecoder();
  keyboard.fd = fd;
  keyboard.ended = false;
}

unsigned char inportb(unsigned short port) {
  if (port != 0x60) return 0xFF;  // nothing else of the PC is there
  take_in_input(0);
  return keyboard.controller.ReadPort();
}

void wait_for_keyboard() {
  if (keyboard.controller.PortUnread()) return;
  // The signals after which the screen is drawn again are held off between
  // the look at the redraw and the wait, and let in by the wait itself, so
  // that none comes unseen in between.
  sigset_t wake, before;
  sigemptyset(&wake);
  sigaddset(&wake, SIGWINCH);
  sigaddset(&wake, SIGTSTP);
  sigprocmask(SIG_BLOCK, &wake, &before);
  if (!terminal_redraw_pending()) {
    long long wait = keyboard.decoder.WaitMs(now_ms());
    timespec timeout{static_cast<time_t>(wait / 1000), static_cast<long>(wait % 1000) * 1000000};
    // At the end of input nothing but a signal comes: the descriptor is left out.
    pollfd input{keyboard.ended ? -1 : keyboard.fd, POLLIN, 0};
    ppoll(&input, 1, wait < 0 ? nullptr : &timeout, &before);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

int getch() {
  // Whatever was written shows before the wait.
  console_flush();
  while (!keyboard.controller.KeyWaiting()) {
    if (keyboard.ended) {
      // No key will ever come: sleep until a signal ends the process.
      sigset_t mask;
      sigprocmask(SIG_BLOCK, nullptr, &mask);
      sigsuspend(&mask);
      continue;
    }
    long long wait = keyboard.decoder.WaitMs(now_ms());
    take_in_input(wait < 0 ? -1 : static_cast<int>(wait));
  }
  return keyboard.controller.TakeKey();
}
