// A study: every setting of the lists of --method, --rate, --hidden and
// --ring crossed with every seed, run as one sweep. What names its
// settings, leaves out those that cannot run, and names their files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "train/cli/options.h"

// The settings of the lists in the order method, rate, hidden units, ring
// (each list in its own order; an option not given keeps its one value),
// those that can run; of each left out, one line in *left_out that names
// it and why. Without a study: the one setting of the options.
std::vector<RunSetting> study_settings(const TrainOptions& options,
                                       std::vector<std::string>* left_out);

// The label of a setting as --summarize prints it: "20000 examples, 16
// hidden units, rtrl at rate 1, a row every 5000 examples".
std::string setting_label(const RunSetting& setting);

// The estimated cost of a training, in the units of one example of one
// hidden unit: its examples times the hidden units to the fourth power
// with a rule that carries the full sensitivities (rtrl), to the square
// with the others, times the copies of the ring.
double training_cost(const RunSetting& setting);

// The trainings of part k of n (k from 1) of those given, in their order:
// [first, last). The parts are runs of trainings in turn, each cut where
// the estimated cost so far comes nearest to k/n of the whole, so that the
// parts differ by at most about one training's cost, and their files read
// one after another list the settings in the study's order.
void part_range(const std::vector<RunSetting>& trainings, int k, int n, size_t* first,
                size_t* last);

// The checkpoint of one seed of one setting: in a study the setting before
// the seed, so that two settings never share a file
// ("runs/a.ckpt": "runs/a-bptt-rate0.5-hidden16-ring2-seed3.ckpt"); else
// seed_checkpoint_path's.
std::string task_checkpoint_path(const std::string& path, const RunSetting& setting,
                                 std::uint32_t seed, bool study);
