#include "app/driver.h"

#include <cmath>

#include "app/console/console.h"
#include "app/console/terminal.h"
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

int run_driver(std::uint32_t seed) {
  clrscr();
  seed_random(seed);
  WindowStats stats;
  // Held in a static: the network lives, reachable, until the program ends.
  static C_RNN* network = nullptr;
  network = new C_RNN(kRing, kInputs, kHidden, kOutputs);
  CVector<double> input(kInputs);
  CVector<double> target(kOutputs);
  bool paused = false;

  for (;;) {
    // After a stop (taken between two frames, see console_flush) the shell
    // has written on the screen: it is erased once more and drawn again, by
    // a running pass anyway, by a paused one here.
    if (terminal_take_redraw()) {
      clrscr();
      if (paused) draw_frame(*network, stats, kNoKeyLine);
    }
    int port_byte;
    if (!paused) {
      make_example(input, target);
      stats.Add(network->Evaluate(input, target));
      // The key is read before the frame is formatted; the frame reaches the
      // terminal as a whole after both.
      port_byte = getkeystate();
      draw_frame(*network, stats, port_byte);
      console_flush();  // the frame in one write
    } else {
      // The "getch" line and a redrawn picture show before the key is read.
      console_flush();
      port_byte = getkeystate();
    }
    signed char key = static_cast<signed char>(port_byte);
    if (key == key_decoding::kEscMake) break;
    if (key == key_decoding::kSpaceMake) {
      paused = !paused;
      getch();
      cprintf("getch\n");
    }
  }
  return 0;
}
