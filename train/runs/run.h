// The whole run of rtrl-train.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "train/cli/options.h"
#include "train/files/atomic_file.h"
#include "train/runs/trainer.h"

// The files of a run (--csv, --svg), open before the work starts, and the
// stream that takes the table: out, or err when a file takes standard output.
struct RunOutputs {
  std::unique_ptr<AtomicFile> csv, svg;
  std::FILE* table = nullptr;
  const char* table_name = "standard output";  // for the message of a failed write
};

// Checks that --csv and --svg name two files (else kExitUsage) and opens
// them (else kExitFile), each failure with a one-line message on err;
// kExitOk when both are open.
int open_outputs(const TrainOptions& options, std::FILE* out, std::FILE* err, RunOutputs* outputs);

// The setting of the trainings that the options ask for.
TrainSetting train_setting(const TrainOptions& options);

// Writes the one-line message "rtrl-train: <error>" on err; returns kExitFile.
int report_failure(std::FILE* err, const std::string& error);

// After writing to a stream: the one-line message of a failed write or
// flush ("cannot write to <name>: <reason>"), or an empty string.
std::string stream_error(std::FILE* stream, const char* name);

// An output that is one of the files read, by any name (a link, a hard
// link, /dev/stdin), would overwrite it: a usage error on err, and true.
// inputs: the files read ("-": standard input, in). The outputs: the
// files of --csv and --svg, standard output, and standard error when
// either file is "-" (the text then goes there).
bool overwritten_input(const std::vector<std::string>& inputs, const TrainOptions& options,
                       std::FILE* out, std::FILE* err, std::FILE* in = stdin);

struct Checkpoint;

// --resume: reads the checkpoint at path into *checkpoint and takes its
// setting into *options (checkpoint.h: merge_setting). Returns kExitOk, or
// kExitFile for a file that cannot be read or is not a sound checkpoint, or
// kExitUsage for options that contradict it, each with one line on err.
// *trained, when not null, receives the examples the checkpoint has trained.
int read_resume(const std::string& path, TrainOptions* options, Checkpoint* checkpoint,
                std::FILE* err, long long* trained = nullptr);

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
