// The --help and --version texts of rtrl-train.
#include "train/cli/options.h"

#ifndef RTRL_VERSION
#error "RTRL_VERSION must be defined by the build (the project's version)"
#endif

namespace {

// The column where the help of each option begins.
constexpr int kHelpColumn = 17;

}  // namespace

std::string train_help_text() {
  return "Usage: rtrl-train [OPTION]...\n"
         "       rtrl-train --summarize [--svg FILE] CSV-FILE...\n"
         "       rtrl-train --evaluate CHECKPOINT [--svg FILE]\n"
         "Trains the recurrent network of rtrl-adder to add two 4-bit numbers, without a\n"
         "screen and at full speed, and prints its learning curve: one row every --report\n"
         "examples with the examples so far, the mean sum of the 25-example error windows\n"
         "that closed in the row, the smallest window sum so far, the share of the row's\n"
         "examples with all four sum bits right, and examples per second. At the end, a\n"
         "grid of '#' lines shows the share of right answers for each pair of addends over\n"
         "the last --report examples.\n"
         "\n" +
         options_help(train_option_table(), kHelpColumn) +
         "\n"
         "Options take their value as --name value or --name=value. The same seed gives\n"
         "the same rows, but for the examples/s column. A progress line is drawn on\n"
         "standard error when it is a terminal.\n"
         "\n"
         "Summary of --seeds and --summarize: per seed, the examples at the first row with\n"
         "accuracy 1 (or never), the best and the last row's accuracy, the last row's mean\n"
         "window and the smallest window; then how many seeds reached accuracy 1, the\n"
         "median of the first examples at 1 (never counts as later than any) and the\n"
         "median last accuracy.\n"
         "\n"
         "A regular file is written under a temporary name and renamed at the end; a\n"
         "device, a FIFO or a terminal is written in place.\n"
         "\n"
         "Exit status: 0 when done, 1 when a file cannot be read or written, or standard\n"
         "output cannot be written (nothing is left under the name written), 2 for a bad\n"
         "option or value (an output of --summarize that is one of its files, too),\n"
         "255 on a failed index check or exhausted memory, 128+N when ended by signal N\n"
         "(130 for Ctrl-C).\n";
}

std::string train_version_text() { return std::string("rtrl-train ") + RTRL_VERSION + "\n"; }
