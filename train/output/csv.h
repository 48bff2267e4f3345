// The rows of the learning curve as CSV, every figure in its shortest exact
// decimal form. The first column is the run's seed, so that the files of
// several runs concatenate into one table.
#pragma once

#include <cstdint>
#include <string>

#include "train/runs/trainer.h"

std::string csv_header();
std::string csv_row(std::uint32_t seed, const TrainRow& row);
