#include "app/driver.h"

#include <cmath>

#include "app/window_fit.h"
#include "console/console.h"
#include "console/terminal.h"
#include "network/random_source.h"
#include "network/rnn.h"

void print_status(const WindowStats& stats) {
  cprintf("smallest error: %.15f      \n", stats.smallest);
  cprintf("current error:\t%.15f      \n", stats.lasterr);
  cprintf("largest error:\t%.15f      \n", stats.largest);
  cprintf("\n");
  cprintf("total alloc: %d (0x%x)   \n", total_allocated, static_cast<unsigned>(total_allocated));
}

void print_keycmd(int port_byte) {
  cprintf("keycmd: %d    \n", static_cast<signed char>(port_byte));
}

void draw_frame(C_RNN& network, const WindowStats& stats, int port_byte) {
  cprintf("\n");
  network.Display(false);
  print_status(stats);
  if (port_byte != kNoKeyLine) print_keycmd(port_byte);
}

int getkeystate() { return inportb(0x60); }

namespace {

// Erases the screen and, in a window too small for the screen, draws the
// notice in its place; returns whether the screen fits. Standard output that
// is no terminal always fits.
bool erase_screen_for_window() {
  clrscr();
  int columns = 0, rows = 0;
  if (!terminal_window_size(&columns, &rows) || window_fits(columns, rows)) return true;
  draw_small_window_notice(columns, rows);
  return false;
}

}  // namespace

int run_driver(std::uint32_t seed) {
  // While the window is too small for the screen the notice stands in its
  // place and nothing else is drawn; the training goes on.
  bool fits = erase_screen_for_window();
  seed_random(seed);
  WindowStats stats;
  // Held in a static: the network lives, reachable, until the program ends.
  static C_RNN* network = nullptr;
  network = new C_RNN(kRing, kInputs, kHidden, kOutputs);
  CVector<double> input(kInputs);
  CVector<double> target(kOutputs);
  bool paused = false;
  // The port byte of the last running pass: its key line, drawn or not.
  int key_line_byte = kNoKeyLine;

  for (;;) {
    // After a change of the window's size, and after a stop (taken between
    // two frames, see console_flush; the shell has written on the screen),
    // the screen is erased and drawn afresh: by a running pass anyway, by a
    // paused one here, with its key line.
    if (terminal_take_redraw()) {
      fits = erase_screen_for_window();
      if (paused && fits) draw_frame(*network, stats, key_line_byte);
    }
    int port_byte;
    if (!paused) {
      make_example(input, target);
      stats.Add(network->Evaluate(input, target));
      // The key is read before the frame is formatted; the frame reaches the
      // terminal as a whole after both.
      port_byte = getkeystate();
      key_line_byte = port_byte;
      if (fits) draw_frame(*network, stats, port_byte);
      console_flush();  // the frame in one write
    } else {
      // The "getch" line and a redrawn picture show before the key is read.
      console_flush();
      // Nothing changes until a key comes (or a redraw is due): the wait is
      // in the kernel, and the port byte read after it is the one a pass
      // that never waited would have read.
      wait_for_keyboard();
      port_byte = getkeystate();
    }
    signed char key = static_cast<signed char>(port_byte);
    if (key == key_decoding::kEscMake) break;
    if (key == key_decoding::kSpaceMake) {
      paused = !paused;
      getch();
      if (fits) cprintf("getch\n");
    }
  }
  return 0;
}
