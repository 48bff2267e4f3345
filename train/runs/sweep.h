// A sweep over seeds: one training per seed of --seeds, --jobs of them at
// once on threads of this process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "train/cli/options.h"

// The seeds as the shortest list of numbers and ranges: "1-16", "1,5,9-12".
std::string seed_list_text(const std::vector<std::uint32_t>& seeds);

// The sweep: a line naming it, the summary table on out (a row per seed,
// in ascending order, as each is known, then the closing line), the
// progress of the whole sweep on progress (null: none), the CSV file with
// every seed's rows (seed by seed in ascending order as each seed's turn
// comes; until then they wait in a RowSpill) and the SVG file. Each training draws from its own
// random source, so each seed's rows are those of run_train with the same
// seed, whatever the number of jobs. A signal ends the process at once, its
// files removed (exit_cleanup.h). Returns the exit status.
// A study (options.Study()) runs every setting of its lists for every seed,
// a block a setting, then the settings side by side and the best of them
// (best_setting, train/runs/settings_table.h), which *best receives when
// not null.
int run_sweep(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress,
              RunSetting* best = nullptr);

// run_sweep, then with options.validate the best setting's sweep over the
// held-out seeds under the heading "# validation of the best setting on
// ...", its CSV and SVG files named as validation_path says.
int run_study(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress);

// The file of the validation beside a file of the search: "NAME.EXT":
// "NAME-validation.EXT".
std::string validation_path(const std::string& path);
