#include "train/cli/options.h"

#ifndef RTRL_VERSION
#error "RTRL_VERSION must be defined by the build (the project's version)"
#endif

#include <algorithm>
#include <chrono>
#include <type_traits>

namespace {

enum Id {
  kOptExamples,
  kOptSeed,
  kOptSeeds,
  kOptJobs,
  kOptReport,
  kOptHidden,
  kOptRing,
  kOptMethod,
  kOptRate,
  kOptCsv,
  kOptSvg,
  kOptSummarize,
  kOptSave,
  kOptSaveEvery,
  kOptResume,
  kOptEvaluate,
  kOptQuiet,
  kOptHelp,
  kOptVersion
};

// The options in the order of the help text.
const std::vector<OptionSpec> kOptions = {
    {kOptExamples, "examples", "N", "examples to train on (default 1000000)"},
    {kOptSeed, "seed", "S",
     "seed of the random source, 0 to 4294967295 (default: from the\n"
     "clock); the seed is always printed, so any run can be repeated"},
    {kOptSeeds, "seeds", "LIST",
     "one training per seed, such as 1-16 or 1,5,9-12, at most 10000;\n"
     "in any order, a seed named twice runs once, and the seeds run\n"
     "and are listed in ascending order (3,1 is 1,3); prints a\n"
     "summary row per seed instead of the rows; each seed's rows are\n"
     "those of its run with --seed"},
    {kOptJobs, "jobs", "N",
     "trainings of --seeds at once, 1 to 1024 (default: the cores\n"
     "this process may use)"},
    {kOptReport, "report", "K", "examples per row (default 10000)"},
    {kOptHidden, "hidden", "H",
     "hidden units, 1 to 128 with rtrl, to 1024 with the other rules\n"
     "(default 16); with rtrl the time per example grows with the\n"
     "fourth power of H (32 units take about 16 times as long), with\n"
     "the others with its square"},
    {kOptRing, "ring", "R",
     "copies of the network in the ring, 2 to 8 (default 2); older\n"
     "copies enter the adjustment at 0.25 per step back; above 2 for\n"
     "the rtrl rule alone"},
    {kOptMethod, "method", "NAME",
     "the learning rule: rtrl (default; the exact sensitivities),\n"
     "bptt (back-propagation through the example's five steps),\n"
     "snap1 (their diagonal alone) or uoro (a rank-one estimate)"},
    {kOptRate, "rate", "ETA", "the learning rate of any rule, above 0 to 1000 (default 1)"},
    {kOptCsv, "csv", "FILE",
     "write the rows to FILE as CSV, with a header line; the first\n"
     "column is the seed, so that files of several runs concatenate;\n"
     "- writes them to standard output, and the table goes to\n"
     "standard error"},
    {kOptSvg, "svg", "FILE",
     "write the learning curve and the grid of right answers to FILE\n"
     "as an SVG picture; for --seeds, every seed's accuracy thinly\n"
     "and their median boldly (- as for --csv)"},
    {kOptSummarize, "summarize", nullptr,
     "read the CSV files named (made by any runs, one or many seeds\n"
     "each; '-' is standard input, once) and print the summary of\n"
     "--seeds, a block per setting the files record and then the\n"
     "settings side by side; no output may be one of the files"},
    {kOptSave, "save", "FILE",
     "write the run's whole state to FILE at the end: a checkpoint\n"
     "that --resume goes on from and --evaluate measures; for\n"
     "--seeds one file per seed, the seed before the extension\n"
     "(run.ckpt: run-seed7.ckpt)"},
    {kOptSaveEvery, "save-every", "K",
     "also every K examples (a multiple of --report), the file\n"
     "replaced whole each time, and the CSV file so far with it"},
    {kOptResume, "resume", "FILE",
     "go on from the checkpoint FILE (for --seeds, each seed from\n"
     "its own file, named as for --save); the file's setting is\n"
     "the run's, --examples counts the total, and the rows are\n"
     "those of the same run made in one go"},
    {kOptEvaluate, "evaluate", "FILE",
     "run all 256 pairs of addends through the network of the\n"
     "checkpoint FILE, its weights frozen, and print the accuracy,\n"
     "the grid of right answers and every wrong pair with its\n"
     "error (with --svg, the grid as a picture)"},
    {kOptQuiet, "quiet", nullptr, "no progress line on standard error"},
    {kOptHelp, "help", nullptr, "show this text and exit"},
    {kOptVersion, "version", nullptr, "show the version and exit"},
};

// The column where the help of each option begins.
constexpr int kHelpColumn = 17;

ParsedOptions failure(std::string message) {
  ParsedOptions parsed;
  parsed.error = std::move(message);
  return parsed;
}

}  // namespace

const std::vector<OptionSpec>& train_option_table() { return kOptions; }

namespace {

// Reads one option's value into *o: an empty string, or the line that says
// what is wrong with it.
std::string read_option(const GivenOption& option, TrainOptions* o) {
  const std::string name = option.option->name;
  const std::string& value = option.value;
  unsigned long long number = 0;
  auto bad = [&](const char* what) {
    return "bad value '" + value + "' for --" + name + " (" + what + ")";
  };
  // A whole number from lo to hi into *field, or the line of bad(what).
  auto whole = [&](auto* field, unsigned long long lo, unsigned long long hi, const char* what) {
    if (!parse_whole(value, lo, hi, &number)) return bad(what);
    *field = static_cast<std::remove_pointer_t<decltype(field)>>(number);
    return std::string();
  };
  auto file = [&](std::string* field) {
    if (value.empty()) return bad("a file name");
    *field = value;
    return std::string();
  };
  switch (option.option->id) {
    case kOptExamples:
      return whole(&o->examples, 1, kMaxExamples, "a whole number from 1 to 1000000000000");
    case kOptSeed:
      o->seed_given = true;
      return whole(&o->seed, 0, 4294967295ULL, "a whole number from 0 to 4294967295");
    case kOptSeeds: {
      const std::string error = parse_seed_list(value, &o->seeds);
      if (error.empty()) return error;
      return "bad value '" + value + "' for --seeds (" + error +
             "; a list such as 1-16 or 1,5,9-12)";
    }
    case kOptJobs: return whole(&o->jobs, 1, kMaxJobs, "a whole number from 1 to 1024");
    case kOptRing: return whole(&o->ring, kMinRing, kMaxRing, "a whole number from 2 to 8");
    case kOptSummarize: o->summarize = true; return std::string();
    case kOptReport:
      return whole(&o->report, 1, kMaxExamples, "a whole number from 1 to 1000000000000");
    case kOptHidden:
      return whole(&o->hidden, 1, kMaxHiddenBare,
                   "a whole number from 1 to 128, to 1024 with bptt, snap1 and uoro");
    case kOptMethod:
      if (!learning_rule_from_name(value, &o->method)) return bad("one of rtrl, bptt, snap1, uoro");
      return std::string();
    case kOptRate:
      if (!parse_rate(value, &o->rate)) return bad("a number above 0, at most 1000");
      return std::string();
    case kOptCsv: return file(&o->csv);
    case kOptSvg: return file(&o->svg);
    case kOptSave: return file(&o->save);
    case kOptResume: return file(&o->resume);
    case kOptEvaluate: return file(&o->evaluate);
    case kOptSaveEvery:
      return whole(&o->save_every, 1, kMaxExamples, "a whole number from 1 to 1000000000000");
    case kOptQuiet: o->quiet = true; return std::string();
    case kOptHelp: o->help = true; return std::string();
    case kOptVersion: o->version = true; return std::string();
  }
  return std::string();
}

// The options that exclude or need each other: an empty string, or the
// line that says which clash. positional: the operands, the files of
// --summarize.
std::string check_options(const std::vector<std::string>& positional, TrainOptions* o) {
  if (o->summarize && o->Named("evaluate"))
    return "--summarize and --evaluate exclude each other (CSV files, or a checkpoint)";
  if (o->Named("evaluate")) {
    for (const std::string& option : o->named)
      if (option != "evaluate" && option != "svg" && option != "quiet" && option != "help" &&
          option != "version")
        return "--evaluate measures the network of a checkpoint and takes no --" + option +
               " (only --svg and --quiet)";
  }
  if (o->summarize) {
    for (const char* option : {"examples", "seed", "seeds", "jobs", "report", "hidden", "ring",
                               "method", "rate", "csv", "save", "save-every", "resume"})
      if (o->Named(option))
        return std::string("--summarize reads CSV files and takes no --") + option;
    if (positional.empty() && !o->help && !o->version)
      return "--summarize needs one or more CSV files ('-': standard input)";
    if (std::count(positional.begin(), positional.end(), "-") > 1)
      return "--summarize reads standard input once, and '-' is named twice";
    o->files = positional;
  } else if (!positional.empty()) {
    return "unexpected argument '" + positional.front() + "'";
  }
  if (o->save_every > 0 && o->save.empty())
    return "--save-every needs --save (the file that it writes)";
  // With --resume, --report may come from the file: checked once it is read.
  if (o->resume.empty() || o->Named("report")) {
    const std::string error = save_every_error(o->save_every, o->report);
    if (!error.empty()) return error;
  }
  if (o->Named("seed") && o->Named("seeds"))
    return "--seed and --seeds exclude each other (one run, or one run per seed)";
  // With --resume and no --method, the rule is the file's: checked once it is read.
  if (o->resume.empty() || o->Named("method")) {
    const std::string error = rule_bounds_error(*o);
    if (!error.empty()) return error;
  }
  if (!o->csv.empty() && o->csv == o->svg)
    return "--csv and --svg name the same file '" + o->csv + "'";
  return std::string();
}

}  // namespace

bool TrainOptions::Named(const char* option) const {
  return std::find(named.begin(), named.end(), option) != named.end();
}

ParsedOptions parse_train_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  TrainOptions& o = parsed.options;
  const OptionScan scan = scan_options(args, kOptions);
  if (!scan.ok) return failure(scan.error);
  for (const GivenOption& option : scan.given) {
    o.named.push_back(option.option->name);
    const std::string error = read_option(option, &o);
    if (!error.empty()) return failure(error);
  }
  const std::string error = check_options(scan.operands, &o);
  if (!error.empty()) return failure(error);
  parsed.ok = true;
  return parsed;
}

std::string train_help_text() {
  return "Usage: rtrl-train [OPTION]...\n"
         "       rtrl-train --summarize [--svg FILE] CSV-FILE...\n"
         "       rtrl-train --evaluate CHECKPOINT [--svg FILE]\n"
         "Trains the recurrent network of rtrl-adder to add two 4-bit numbers, without a\n"
         "screen and at full speed, and prints its learning curve: one row every --report\n"
         "examples with the examples so far, the mean sum of the 25-example error windows\n"
         "that closed in the row, the smallest window sum so far, the share of the row's\n"
         "examples with all four sum bits right, and examples per second. At the end, a\n"
         "grid of '#' lines shows the share of right answers for each pair of addends over\n"
         "the last --report examples.\n"
         "\n" +
         options_help(kOptions, kHelpColumn) +
         "\n"
         "Options take their value as --name value or --name=value. The same seed gives\n"
         "the same rows, but for the examples/s column. A progress line is drawn on\n"
         "standard error when it is a terminal.\n"
         "\n"
         "Summary of --seeds and --summarize: per seed, the examples at the first row with\n"
         "accuracy 1 (or never), the best and the last row's accuracy, the last row's mean\n"
         "window and the smallest window; then how many seeds reached accuracy 1, the\n"
         "median of the first examples at 1 (never counts as later than any) and the\n"
         "median last accuracy.\n"
         "\n"
         "A regular file is written under a temporary name and renamed at the end; a\n"
         "device, a FIFO or a terminal is written in place.\n"
         "\n"
         "Exit status: 0 when done, 1 when a file cannot be read or written, or standard\n"
         "output cannot be written (nothing is left under the name written), 2 for a bad\n"
         "option or value (an output of --summarize that is one of its files, too),\n"
         "255 on a failed index check or exhausted memory, 128+N when ended by signal N\n"
         "(130 for Ctrl-C).\n";
}

std::string train_version_text() { return std::string("rtrl-train ") + RTRL_VERSION + "\n"; }

std::uint32_t seed_from_clock() {
  auto ticks =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
}
