// The options of rtrl-train that exclude or need each other.
#pragma once

#include <string>
#include <vector>

#include "train/cli/options.h"

// The options that exclude or need each other: an empty string, or the
// line that says which clash. positional: the operands, the files of
// --summarize, which go into o->files.
std::string check_options(const std::vector<std::string>& positional, TrainOptions* o);
