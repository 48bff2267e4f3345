// The whole run of rtrl-train.
#pragma once

#include <csignal>
#include <cstdio>

#include "train/options.h"

// The whole run: training, rows on out, the summary line, the progress line
// on progress (null: none), the files. stop, when not null, is polled
// between examples; once it is set the run ends with kExitInterrupted and
// writes no file. Returns the exit status.
int run_train(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress,
              const volatile std::sig_atomic_t* stop = nullptr);
