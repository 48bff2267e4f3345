// How a run was made: the setting that makes its rows what they are. The
// options hold it, the trainer reads it, a checkpoint writes and reads it,
// and the CSV's setting columns, the lines and the titles print it; its
// bounds and the checks between its parts are written here once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/bptt.h"
#include "network/learning_rules.h"
#include "task/adder.h"
#include "task/targets.h"

struct RunSetting {
  LearningRule method = kDefaultLearningRule;  // --method
  double rate = 1.0;                           // --rate: the learning rate of any rule
  std::uint32_t seed = 0;
  int hidden = kHidden;
  int ring = kRing;  // copies of the network in the ring
  long long report = 10000;
  long long examples = 1000000;  // the examples the run is made for
  Task task = kDefaultTask;      // --task: what the four target bits are
  int truncation = 1;            // --truncation: the examples bptt reaches back through
};

// Upper bounds of the setting. With the rtrl rule the cost of one example
// grows with the fourth power of the hidden units, its memory with the
// third; the other rules keep no full sensitivities, and both grow with the
// square (1024 units: some 17 MB of parameters in the ring, a few ms an
// example). Each rule's bound of the hidden units is its row's in the
// registry (network/learning_rules.h).
constexpr long long kMaxExamples = 1000000000000LL;
constexpr int kMaxHiddenBare = largest_hidden_of_any_rule();  // with any rule
constexpr double kMaxRate = 1000.0;
constexpr int kMinRing = 2;
constexpr int kMaxRing = 8;

// The most hidden units and the largest ring that a rule takes (the
// registry's: its bound of the hidden units, and a ring above two or not).
int most_hidden(LearningRule rule);
int most_ring(LearningRule rule);

// The most examples that the rule's backward pass reaches through: bptt's
// kMaxTruncation, 1 for the other rules.
int most_truncation(LearningRule rule);

// The rule's bounds on the ring, the hidden units and the truncation: an
// empty string, or the one line that says which the setting breaks.
std::string rule_bounds_error(const RunSetting& setting);

// Saves every save_every examples (0: at the end only) fall on the ends of
// rows: an empty string, or the line that says they do not.
std::string save_every_error(long long save_every, long long report);

// The rules' names joined by ", " and the last by last ("rtrl and bptt").
std::string rule_names(const std::vector<const char*>& names, const char* last);

// The rate as the lines and files give it: the shortest decimal text that
// reads back as the same number ("1", "0.5").
std::string rate_text(double rate);

// ", rtrl at rate 1", then ", ring R" for a ring other than the program's,
// ", task NAME" for a task other than add and ", truncation K" for K above
// 1: for the lines and titles that name a run, so that each says which
// rule made it (and an add run's lines are those it had before there were
// other tasks).
std::string setting_text(const RunSetting& setting);
