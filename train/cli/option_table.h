// The option table of rtrl-train and what its help texts and its parser
// share of the learning rules' registry.
#pragma once

#include <vector>

#include "train/cli/options.h"

// The options of rtrl-train, the id of each in the table.
enum TrainOptionId {
  kOptExamples,
  kOptSeed,
  kOptSeeds,
  kOptJobs,
  kOptThreads,
  kOptReport,
  kOptHidden,
  kOptRing,
  kOptMethod,
  kOptRate,
  kOptTask,
  kOptTruncation,
  kOptCsv,
  kOptSvg,
  kOptSummarize,
  kOptSort,
  kOptValidate,
  kOptPart,
  kOptSave,
  kOptSaveEvery,
  kOptResume,
  kOptEvaluate,
  kOptQuiet,
  kOptHelp,
  kOptVersion
};

// The names of every learning rule, in the order of the registry.
std::vector<const char*> all_rules();
// The rules that take kMaxHiddenBare hidden units, and the fewest that a
// rule takes.
std::vector<const char*> widest_rules();
int fewest_hidden();
