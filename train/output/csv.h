// The rows of the learning curve as CSV, every figure in its shortest exact
// decimal form. The first column is the run's seed, so that the files of
// several runs concatenate into one table; the five after the figures say
// how the run was made (method, learning_rate, ring, hidden, report), so
// that every row of a joined file keeps its setting, the next the examples
// the run was made for (planned_examples), so that a file whose rows stop
// early is known as such, and the last two the rest of the setting (task,
// truncation), which files made before them lack.
#pragma once

#include <cstdint>
#include <string>

#include "train/cli/setting.h"
#include "train/core/rows.h"

std::string csv_header();
// The header of a file made before the task and truncation columns, which
// a resumed run or sweep goes on with in its own form (its runs are all of
// add and 1).
std::string csv_header_before_tasks();
// The setting's five fields, the planned examples, the task and the
// truncation, without a comma before or after:
// "rtrl,1,2,16,10000,1000000,add,1"; without the last two for a file of
// before them.
std::string csv_setting(const RunSetting& setting, bool task_columns = true);
std::string csv_row(std::uint32_t seed, const TrainRow& row, const std::string& setting);
