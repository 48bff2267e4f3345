// --summarize: the summary of a sweep from CSV files made anywhere (by
// single runs, by sweeps, on other machines), one or many seeds each, a
// block for each setting that made them.
#pragma once

#include <cstdio>

#include "train/cli/options.h"
#include "train/runs/curve_reader.h"

// Reads options.files ("-": standard input) and prints a line naming what
// was read and the summary table of --seeds on out, a block per setting
// and then a table comparing the settings when the files hold more than
// one, and with options.svg the chart of the curves (a panel per setting).
// Returns the exit status: kExitUsage when an output is one of the inputs
// (nothing is read or written), kExitFile when a file cannot be read, is
// not such a CSV file, or the SVG cannot be written.
int run_summarize(const TrainOptions& options, std::FILE* out, std::FILE* err,
                  std::FILE* in = stdin);
