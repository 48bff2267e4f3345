// The command line of rtrl-train: GNU-style long options, parsed by a pure
// function, and the help text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process/option_table.h"
#include "process/parsed_arguments.h"
#include "train/cli/setting.h"
#include "train/cli/values.h"

// What the command line asks for: the setting of the run (its base: rule,
// rate, seed, hidden units, ring, report, examples) and what to do with it.
struct TrainOptions : RunSetting {
  bool seed_given = false;              // false: the caller draws one from the clock
  std::vector<std::uint32_t> seeds;     // --seeds: ascending, each once; empty: one run
  int jobs = 0;                         // trainings at once in a sweep; 0: the cores over threads
  int threads = 1;                      // --threads: threads that share each training's rtrl step
  std::string csv;                      // empty: no CSV file
  std::string svg;                      // empty: no SVG file
  bool summarize = false;               // read the CSV files and summarise them
  std::vector<std::string> files;       // the CSV files of --summarize ("-": standard input)
  std::string sort;                     // --sort: the column that orders the settings side by side
  std::vector<std::uint32_t> validate;  // --validate: held-out seeds for the best setting
  int part = 0, parts = 0;              // --part K/N: the part K of N of the trainings; 0: all
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::string save;                // --save: the checkpoint written at the end; empty: none
  long long save_every = 0;        // --save-every: also every so many examples; 0: at the end only
  std::string resume;              // --resume: the checkpoint the run goes on from; empty: none
  std::string evaluate;            // --evaluate: the checkpoint whose network is measured
  std::vector<std::string> named;  // the options given, by name, in order
  // The values of --method, --rate, --hidden, --ring, --task and
  // --truncation as listed, each
  // once in the order given (empty: the option was not given); the base
  // holds the first of each.
  std::vector<LearningRule> methods;
  std::vector<double> rates;
  std::vector<int> hiddens, rings;
  std::vector<Task> tasks;  // --task and --truncation, listed alike
  std::vector<int> truncations;

  // Whether the option of that name was given.
  bool Named(const char* option) const;
  // Whether one of the lists names more than one value: a study, every
  // setting of them crossed with every seed.
  bool Study() const;
};

constexpr int kMaxJobs = 1024;
constexpr int kMaxThreads = 256;  // CThreadTeam::kMaxThreads

// The options, or when !ok one line naming the option that is wrong.
using ParsedOptions = ParsedArguments<TrainOptions>;

// The options, as the parser, the help text and the tests read them.
const std::vector<OptionSpec>& train_option_table();

// GNU-style long options (process/option_table.h), "--name value" or
// "--name=value" or an unambiguous prefix of the name, "--" ending them; the
// last of a repeated option wins. Reads nothing but its argument (no clock,
// no files).
ParsedOptions parse_train_options(const std::vector<std::string>& args);

// The --help text.
std::string train_help_text();

// What --version prints: "rtrl-train <project version>\n".
std::string train_version_text();

// A seed from the clock, for runs without --seed.
std::uint32_t seed_from_clock();
