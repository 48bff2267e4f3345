// The files and streams of a run or a sweep: opened before the work, a
// failed write said in one line, and no output that is one of the inputs.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "train/cli/options.h"
#include "train/files/atomic_file.h"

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
