// One line of a CSV file of rtrl-train, as CurveReader reads it: the
// columns that a header names, and the figures and setting of a row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "train/cli/setting.h"
#include "train/core/rows.h"

// The columns of a header: those every file has, then the setting's, then
// the planned examples, which files made before it was written lack, then
// the task and the truncation, which older files lack too (add, and 1).
enum CurveColumn {
  kSeedColumn,
  kExamplesColumn,
  kMeanColumn,
  kSmallestColumn,
  kAccuracyColumn,
  kMethodColumn,
  kRateColumn,
  kRingColumn,
  kHiddenColumn,
  kReportColumn,
  kPlannedColumn,
  kTaskColumn,
  kTruncationColumn,
  kColumns
};
constexpr int kFirstSetting = kMethodColumn;
constexpr int kEndSetting = kPlannedColumn;  // one past the setting's columns
const char* const kColumnNames[kColumns] = {
    "seed",      "examples", "mean_window_sum",  "smallest_window_sum",
    "accuracy",  "method",   "learning_rate",    "ring",
    "hidden",    "report",   "planned_examples", "task",
    "truncation"};

// The fields of a line, split at every comma.
void split_csv_fields(std::string_view line, std::vector<std::string_view>* fields);

// A figure as rtrl-train writes it: decimal digits with an optional
// fraction and exponent, no sign, finite. Refuses what strtod alone takes
// (inf, nan, hexadecimal, blanks, a sign) and what overflows (1e999).
bool csv_decimal(std::string_view text, double* value);

// A whole number from lo to hi, as parse_whole reads one.
bool csv_whole(std::string_view text, unsigned long long lo, unsigned long long hi,
               unsigned long long* value);

// A row's figures, column[c] the field of column c; or the fault that
// stops it.
std::string parse_figures(const std::vector<std::string_view>& fields, const int* column,
                          TrainRow* row);

// The name of a recorded setting, as a run names it ("16 hidden units,
// rtrl at rate 1, a row every 10000 examples"), its figures read so that
// the rate "1.0" is "1"; or the fault that stops it.
std::string recorded_setting_name(const std::vector<std::string_view>& fields, const int* column,
                                  std::string* name, RunSetting* setting);
