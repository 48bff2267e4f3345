// The command line of rtrl-train: GNU-style long options, parsed by a pure
// function, and the help text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "task/adder.h"

// What the command line asks for.
struct TrainOptions {
  long long examples = 1000000;
  std::uint32_t seed = 0;
  bool seed_given = false;  // false: the caller draws one from the clock
  long long report = 10000;
  int hidden = kHidden;
  std::string csv;  // empty: no CSV file
  std::string svg;  // empty: no SVG file
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Upper bounds of the numeric options. The cost of one example grows with
// the fourth power of the hidden units, its memory with the third.
constexpr long long kMaxExamples = 1000000000000LL;
constexpr int kMaxHidden = 128;

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFile = 1;         // a file could not be written
constexpr int kExitUsage = 2;        // a bad option or value
constexpr int kExitInterrupted = 130;

struct ParsedOptions {
  bool ok = false;
  TrainOptions options;
  std::string error;  // one line, naming the option, when !ok
};

// GNU-style long options, "--name value" or "--name=value"; the last of a
// repeated option wins. Reads nothing but its argument (no clock, no files).
ParsedOptions parse_train_options(const std::vector<std::string>& args);

// The --help text.
std::string train_help_text();

// What --version prints: "rtrl-train <project version>\n".
std::string train_version_text();

// A seed from the clock, for runs without --seed.
std::uint32_t seed_from_clock();
