// The rows of the learning curve as CSV, every figure in its shortest exact
// decimal form.
#pragma once

#include <string>

#include "train/trainer.h"

std::string csv_header();
std::string csv_row(const TrainRow& row);
