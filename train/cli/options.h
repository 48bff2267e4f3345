// The command line of rtrl-train: GNU-style long options, parsed by a pure
// function, and the help text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/learning_rules.h"
#include "process/option_table.h"
#include "process/parsed_arguments.h"
#include "task/adder.h"

// What the command line asks for.
struct TrainOptions {
  long long examples = 1000000;
  std::uint32_t seed = 0;
  bool seed_given = false;           // false: the caller draws one from the clock
  std::vector<std::uint32_t> seeds;  // --seeds: ascending, each once; empty: one run
  int jobs = 0;                      // trainings at once in a sweep; 0: one per usable core
  long long report = 10000;
  int hidden = kHidden;
  int ring = kRing;                            // copies of the network in the ring
  LearningRule method = kDefaultLearningRule;  // --method
  double rate = 1.0;                           // --rate: the learning rate of any rule
  std::string csv;                             // empty: no CSV file
  std::string svg;                             // empty: no SVG file
  bool summarize = false;                      // read the CSV files and summarise them
  std::vector<std::string> files;              // the CSV files of --summarize ("-": standard input)
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::string save;                // --save: the checkpoint written at the end; empty: none
  long long save_every = 0;        // --save-every: also every so many examples; 0: at the end only
  std::string resume;              // --resume: the checkpoint the run goes on from; empty: none
  std::string evaluate;            // --evaluate: the checkpoint whose network is measured
  std::vector<std::string> named;  // the options given, by name, in order
};

// Upper bounds of the numeric options. With the rtrl rule the cost of one
// example grows with the fourth power of the hidden units, its memory with
// the third; the other rules keep no full sensitivities, and both grow with
// the square (1024 units: some 17 MB of parameters in the ring, a few ms an
// example). Each rule's bound of the hidden units is its row's in the
// registry (network/learning_rules.h).
constexpr long long kMaxExamples = 1000000000000LL;
constexpr int kMaxHiddenBare = largest_hidden_of_any_rule();  // with any rule
constexpr double kMaxRate = 1000.0;
constexpr int kMinRing = 2;
constexpr int kMaxRing = 8;
constexpr int kMaxJobs = 1024;
constexpr long long kMaxSeeds = 10000;  // seeds in one --seeds list

// The options, or when !ok one line naming the option that is wrong.
using ParsedOptions = ParsedArguments<TrainOptions>;

// The options, as the parser, the help text and the tests read them.
const std::vector<OptionSpec>& train_option_table();

// GNU-style long options (process/option_table.h), "--name value" or
// "--name=value" or an unambiguous prefix of the name, "--" ending them; the
// last of a repeated option wins. Reads nothing but its argument (no clock,
// no files).
ParsedOptions parse_train_options(const std::vector<std::string>& args);

// A whole number in decimal digits only (no sign, no blanks), from lo to
// hi, into *value; false (and *value untouched) for any other text.
bool parse_whole(const std::string& text, unsigned long long lo, unsigned long long hi,
                 unsigned long long* value);

// A list of seeds such as "1-16" or "1,5,9-12": whole numbers and ranges
// a-b (a <= b) from 0 to 4294967295, joined by commas, without blanks.
// Gives the seeds ascending, each once (overlaps merge), or an error text
// (what is wrong, without the option's name) and no seeds.
std::string parse_seed_list(const std::string& text, std::vector<std::uint32_t>* seeds);

// The trainings a sweep runs at once by default: the cores this process
// may run on.
int usable_cores();

// A positive number of at most kMaxRate, as decimal digits with an optional
// fraction and exponent ("0.5", "2", "1e-2"), into *value; false (and
// *value untouched) for any other text.
bool parse_rate(const std::string& text, double* value);

// The rate as the lines and files give it: the shortest decimal text that
// reads back as the same number ("1", "0.5").
std::string rate_text(double rate);

// ", rtrl at rate 1", then ", ring R" for a ring other than the program's:
// for the lines and titles that name a run, so that each says which rule
// made it.
std::string setting_text(const TrainOptions& options);

// The --help text.
std::string train_help_text();

// What --version prints: "rtrl-train <project version>\n".
std::string train_version_text();

// A seed from the clock, for runs without --seed.
std::uint32_t seed_from_clock();
