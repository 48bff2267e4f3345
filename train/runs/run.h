// The whole run of rtrl-train.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "train/cli/options.h"
#include "train/runs/checkpoint_setting.h"
#include "train/runs/run_outputs.h"

// The whole run: training, rows on out (on err when --csv or --svg takes
// standard output), the summary line, the progress line on progress (null:
// none), the files (atomic_file.h; the CSV rows go out as they come). A
// failed write to out, err or a file ends the run with kExitFile and a
// one-line message, and leaves no file under the target's name. A signal
// ends the process at once, its files removed (exit_cleanup.h). With
// options.save, the checkpoint of the run at its end, and every
// options.save_every examples with the CSV rows so far put under the CSV
// file's name; with options.resume, the run goes on from that checkpoint,
// its rows those of the same run in one go (examples/s aside). Returns the
// exit status.
int run_train(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress);
