// What the suites of rtrl-train share: runs and sweeps with their two
// streams captured, the options of a short run, and the rows of a trainer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "train/cli/options.h"
#include "train/runs/trainer.h"

std::vector<std::string> split(const std::string& text, char separator);

// run_train or run_sweep with its two streams captured.
struct RunResult {
  int status;
  std::string out, err;
};
RunResult run(const TrainOptions& options);
RunResult sweep(const TrainOptions& options);

TrainOptions short_run(long long examples, long long report, int hidden, std::uint32_t seed);

// The reproducible part of a row: everything but the speed.
std::string row_key(const TrainRow& r);

// The rows of a trainer alone, as a run of the options would make them.
std::vector<TrainRow> trainer_rows(const TrainOptions& o);

// The CSV text without its sixth column (the speed).
std::string without_speed(const std::string& csv);

// The lines from the summary header to the closing line.
std::string summary_part(const std::string& out);

// The coordinates of every polyline of an SVG document.
std::vector<std::vector<std::pair<double, double>>> polylines(const std::string& svg);

// Checks that every tag of an XML text is closed in order; returns the first
// fault, or nothing.
std::string tag_fault(const std::string& xml);
