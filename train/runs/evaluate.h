// --evaluate: the network of a checkpoint measured on every pair of
// addends, its weights frozen.
#pragma once

#include <cstdio>
#include <vector>

#include "train/cli/options.h"
#include "train/output/sums_grid.h"

class C_RNN;

// What the network makes of one pair of addends.
struct PairOutcome {
  int a = 0, b = 0;
  bool right = false;  // all four sum bits on the right side of 0.5
  int answer = 0;      // the sum bits read from the outputs: bit u when output u > 0.5
  double error = 0.0;  // half the sum of the squared differences of the five outputs
};

// Every pair (a, b), a then b ascending, each run from the network's state
// as it is: the five time steps of an example with the forward pass and the
// hand-over of the parameters, no sensitivities and no adjustment, then the
// network is put back as it was for the next pair. network holds the state
// that each pair starts from.
std::vector<PairOutcome> evaluate_pairs(C_RNN& network);

// The grid of right answers of the outcomes, each pair once.
SumsGrid outcome_grid(const std::vector<PairOutcome>& outcomes);

// The whole of --evaluate: reads options.evaluate, prints on out a line
// naming the checkpoint, the accuracy over the 256 pairs, the grid of right
// answers as runs print it and every wrong pair with its answer and error;
// with options.svg the grid as an SVG heat map. Returns kExitOk whatever
// the accuracy, kExitFile when the checkpoint cannot be read or the output
// written (one line on err).
int run_evaluate(const TrainOptions& options, std::FILE* out, std::FILE* err);
