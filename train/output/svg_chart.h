// The learning curve as an SVG chart.
#pragma once

#include <string>
#include <vector>

#include "train/cli/setting.h"
#include "train/core/rows.h"

// The learning curve as one self-contained SVG document: the mean window
// sum on a logarithmic axis and the accuracy on a second axis (0 to 1),
// against examples.
std::string svg_document(const std::vector<TrainRow>& rows, const RunSetting& setting);
