// What a checkpoint of rtrl-train holds of a run, and how a run is put
// back from one. docs/checkpoint-format.md lists the sections and their
// fields.
//
//   setting   how the run was made (checkpoint_setting.h): method, seed,
//             hidden, ring, report, learning rate, and the examples the run
//             was made for
//   training  the examples so far, the ring's position, the error windows,
//             the row so far
//   random    the example stream's random source
//   copy0 ... every copy of the ring with all its members
//   rule      what the learning rule carries from example to example (its
//             ForEachState), nothing for rtrl, nor for bptt through one
//             example
//   grid      the right answers per pair of addends so far, and where they
//             began
//   summary   the summary's figures so far (first at 1, best accuracy, ...)
//   chart     the points of a run's chart, or
//   curve     the points of a seed's curve in a sweep
//   csv       the CSV text written before it (absent without --csv, and
//             in the files of an rtrl-train before it was recorded)
//
// Each section's fields are listed once, in a walk that both writes and
// reads them (checkpoint_fields.h).
#pragma once

#include <cstdint>
#include <string>

#include "train/cli/setting.h"
#include "train/files/checkpoint_file.h"
#include "train/output/chart_points.h"
#include "train/output/sweep_chart.h"
#include "train/runs/checkpoint_setting.h"
#include "train/runs/summary.h"
#include "train/runs/trainer.h"

// The checkpoint of a run of the setting at the trainer's examples: the
// trainer, the summary so far and the chart's points (chart for a run,
// curve for a seed of a sweep; the other null).
Checkpoint make_checkpoint(const RunSetting& setting, const Trainer& trainer,
                           const SeedSummary& summary, const ChartPoints* chart,
                           const SeedCurvePoints* curve);

// The CSV text that a run has written so far (of a seed of a sweep: its
// own rows), as its checkpoint records it, so that a run resumed with the
// same --csv can check the file and go on with it.
struct CsvRecord {
  long long bytes = 0;
  std::uint32_t checksum = 0;  // CRC-32C of those bytes
  void Add(const std::string& text);
};
void add_csv_record(Checkpoint* checkpoint, const CsvRecord& record);
// The checkpoint's record into *record: false when it has none; error
// (one line naming the field) set when it does not fit.
bool read_csv_record(const Checkpoint& checkpoint, const std::string& name, CsvRecord* record,
                     std::string* error);

// The line for a --csv file under the name that a run resumed from a
// checkpoint without a record would replace: "cannot continue '<csv>':
// checkpoint <name> holds no record of the CSV rows it was saved with".
std::string no_record_text(const std::string& csv, const std::string& name);

// Puts a run back: the trainer (made with the setting's extents), the
// summary and the chart's points (the one that the run keeps). Returns an
// empty string, or one line naming the field that is missing or does not
// fit; nothing is changed unless all fits.
std::string restore_run(const Checkpoint& checkpoint, const std::string& name, Trainer* trainer,
                        SeedSummary* summary, ChartPoints* chart, SeedCurvePoints* curve);

// The file of one seed's checkpoint in a sweep: the seed goes before the
// name's last extension, or at its end: "runs/adder.ckpt" gives
// "runs/adder-seed7.ckpt" for seed 7, "adder" gives "adder-seed7".
std::string seed_checkpoint_path(const std::string& path, std::uint32_t seed);
