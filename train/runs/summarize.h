// --summarize: the summary of a sweep from CSV files made anywhere (by
// single runs, by sweeps, on other machines), one or many seeds each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "train/cli/options.h"
#include "train/runs/trainer.h"

// One seed's rows.
using SeedRows = std::pair<std::uint32_t, std::vector<TrainRow>>;

// Reads the rows of one CSV text, named name in messages, into seeds (kept
// ascending by seed; the rows of a seed already there continue it). The
// text begins with a header line naming at least the columns seed,
// examples, mean_window_sum, smallest_window_sum and accuracy, in any
// order; a header line may come again (files joined with cat), blank lines
// are skipped. A header that also names the columns method, learning_rate,
// ring, hidden and report gives each row its setting; rows under a header
// without them (files of six columns) have "setting not recorded". Each
// setting met that settings does not hold yet is added to it, as the lines
// name a run ("16 hidden units, uoro at rate 0.5, a row every 10000
// examples"). Returns an empty string, or one line "name:line: what".
std::string read_curve_csv(const std::string& text, const std::string& name,
                           std::vector<SeedRows>* seeds, std::vector<std::string>* settings);

// What the summary says of the settings read: the one setting, or
// "settings differ: " and each, joined by "; ".
std::string settings_text(const std::vector<std::string>& settings);

// Reads options.files ("-": standard input), prints a line naming what was
// read and the summary table of --seeds on out, and with options.svg the
// chart of the curves. Returns the exit status: kExitFile when a file
// cannot be read, is not such a CSV file, or the SVG cannot be written.
int run_summarize(const TrainOptions& options, std::FILE* out, std::FILE* err,
                  std::FILE* in = stdin);
