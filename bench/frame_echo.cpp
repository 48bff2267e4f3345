// frame_echo: prints the frames of rtrl-adder without training, so that the
// terminal's own limit for those frames can be measured beside the program.
// Each pass writes what a running pass of the program writes, as the
// program writes it: a line end, the compact picture, the status lines and
// the key line, flushed as one frame.
#include "app/driver.h"
#include "console/console.h"
#include "network/random_source.h"
#include "network/rnn.h"

int main() {
  console_open();
  clrscr();
  seed_random(1);
  static C_RNN* network = new C_RNN(kRing, kInputs, kHidden, kOutputs);
  CVector<double> input(kInputs), target(kOutputs);
  make_example(input, target);
  network->Evaluate(input, target);
  WindowStats stats;
  for (;;) {
    stats.Count();
    int port_byte = getkeystate();
    draw_frame(*network, stats, port_byte);
    console_flush();
    if (static_cast<signed char>(port_byte) == key_decoding::kEscMake) break;
  }
  return 0;
}
