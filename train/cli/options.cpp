#include "train/cli/options.h"

#ifndef RTRL_VERSION
#error "RTRL_VERSION must be defined by the build (the project's version)"
#endif

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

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

// The rules' names from the registry, joined by ", " and the last by last.
std::string rule_names(const std::vector<const char*>& names, const char* last) {
  std::string text;
  for (size_t r = 0; r < names.size(); ++r)
    text += (r == 0 ? "" : r + 1 == names.size() ? last : ", ") + std::string(names[r]);
  return text;
}

std::vector<const char*> all_rules() {
  std::vector<const char*> names;
  for (const LearningRuleInfo& info : kLearningRules) names.push_back(info.name);
  return names;
}

// The rules that take kMaxHiddenBare hidden units, and the fewest that a
// rule takes.
std::vector<const char*> widest_rules() {
  std::vector<const char*> names;
  for (const LearningRuleInfo& info : kLearningRules)
    if (info.max_hidden == kMaxHiddenBare) names.push_back(info.name);
  return names;
}

int fewest_hidden() {
  int fewest = kMaxHiddenBare;
  for (const LearningRuleInfo& info : kLearningRules) fewest = std::min(fewest, info.max_hidden);
  return fewest;
}

// The help of --method: each rule of the registry, a line each but the last
// two, "NAME (HELP)", the first the default.
std::string method_help() {
  std::string text = "the learning rule: ";
  for (int r = 0; r < kLearningRuleCount; ++r) {
    text += std::string(kLearningRules[r].name) + " (" + (r == 0 ? "default; " : "") +
            kLearningRules[r].help + ")";
    if (r + 2 < kLearningRuleCount) text += ",\n";
    if (r + 2 == kLearningRuleCount) text += " or ";
  }
  return text;
}

// "1 to 128 with rtrl, to 1024 with the other rules": the range of --hidden.
std::string hidden_range() {
  std::string text = "1 to " + std::to_string(fewest_hidden());
  for (const LearningRuleInfo& info : kLearningRules)
    if (info.max_hidden == fewest_hidden()) return text + " with " + info.name;
  return text;
}

const std::string kHiddenHelp = "hidden units, " + hidden_range() + ", to " +
                                std::to_string(kMaxHiddenBare) +
                                " with the other rules\n"
                                "(default 16); with rtrl the time per example grows with the\n"
                                "fourth power of H (32 units take about 16 times as long), with\n"
                                "the others with its square";
const std::string kMethodHelp = method_help();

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
    {kOptHidden, "hidden", "H", kHiddenHelp.c_str()},
    {kOptRing, "ring", "R",
     "copies of the network in the ring, 2 to 8 (default 2); older\n"
     "copies enter the adjustment at 0.25 per step back; above 2 for\n"
     "the rtrl rule alone"},
    {kOptMethod, "method", "NAME", kMethodHelp.c_str()},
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

bool parse_whole(const std::string& text, unsigned long long lo, unsigned long long hi,
                 unsigned long long* value) {
  if (text.empty() || text.size() > 20) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (v > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

std::string parse_seed_list(const std::string& text, std::vector<std::uint32_t>* seeds) {
  seeds->clear();
  std::vector<std::pair<unsigned long long, unsigned long long>> ranges;
  size_t begin = 0;
  for (;;) {
    size_t comma = text.find(',', begin);
    std::string item =
        text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    if (item.empty()) return "an empty item";
    size_t dash = item.find('-');
    unsigned long long lo = 0, hi = 0;
    if (dash == std::string::npos) {
      if (!parse_whole(item, 0, 4294967295ULL, &lo))
        return "'" + item + "' is not a seed from 0 to 4294967295";
      hi = lo;
    } else {
      if (!parse_whole(item.substr(0, dash), 0, 4294967295ULL, &lo) ||
          !parse_whole(item.substr(dash + 1), 0, 4294967295ULL, &hi))
        return "'" + item + "' is not a range a-b of seeds from 0 to 4294967295";
      if (lo > hi) return "the range '" + item + "' runs backwards";
    }
    ranges.emplace_back(lo, hi);
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  // Ranges merged where they meet or overlap, so that each seed runs once.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<unsigned long long, unsigned long long>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  unsigned long long count = 0;
  for (const auto& r : merged) count += r.second - r.first + 1;
  if (count > static_cast<unsigned long long>(kMaxSeeds))
    return "more than " + std::to_string(kMaxSeeds) + " seeds";
  for (const auto& r : merged)
    for (unsigned long long seed = r.first; seed <= r.second; ++seed)
      seeds->push_back(static_cast<std::uint32_t>(seed));
  return std::string();
}

bool parse_rate(const std::string& text, double* value) {
  // Digits, an optional fraction, an optional exponent: no sign, blank,
  // hexadecimal, infinity or NaN.
  size_t at = 0, digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t exponent = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++exponent;
    if (exponent == 0) return false;
  }
  if (at != text.size()) return false;
  double v = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  if (!(v > 0.0) || !(v <= kMaxRate)) return false;
  *value = v;
  return true;
}

std::string rate_text(double rate) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, rate);
  return std::string(buffer, result.ptr);
}

int usable_cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return 1;
}

ParsedOptions parse_train_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  TrainOptions& o = parsed.options;
  const OptionScan scan = scan_options(args, kOptions);
  if (!scan.ok) return failure(scan.error);
  std::vector<std::string> given;  // the options named, for the checks between them
  const std::vector<std::string>& positional = scan.operands;  // files of --summarize
  for (const GivenOption& option : scan.given) {
    const std::string name = option.option->name;
    const std::string& value = option.value;
    given.push_back(name);
    unsigned long long number = 0;
    auto bad = [&](const std::string& what) {
      return failure("bad value '" + value + "' for --" + name + " (" + what + ")");
    };
    switch (option.option->id) {
      case kOptExamples:
        if (!parse_whole(value, 1, kMaxExamples, &number))
          return bad("a whole number from 1 to 1000000000000");
        o.examples = static_cast<long long>(number);
        break;
      case kOptSeed:
        if (!parse_whole(value, 0, 4294967295ULL, &number))
          return bad("a whole number from 0 to 4294967295");
        o.seed = static_cast<std::uint32_t>(number);
        o.seed_given = true;
        break;
      case kOptSeeds: {
        std::string error = parse_seed_list(value, &o.seeds);
        if (!error.empty())
          return failure("bad value '" + value + "' for --seeds (" + error +
                         "; a list such as 1-16 or 1,5,9-12)");
        break;
      }
      case kOptJobs:
        if (!parse_whole(value, 1, kMaxJobs, &number)) return bad("a whole number from 1 to 1024");
        o.jobs = static_cast<int>(number);
        break;
      case kOptRing:
        if (!parse_whole(value, kMinRing, kMaxRing, &number))
          return bad("a whole number from 2 to 8");
        o.ring = static_cast<int>(number);
        break;
      case kOptSummarize: o.summarize = true; break;
      case kOptReport:
        if (!parse_whole(value, 1, kMaxExamples, &number))
          return bad("a whole number from 1 to 1000000000000");
        o.report = static_cast<long long>(number);
        break;
      case kOptHidden:
        if (!parse_whole(value, 1, kMaxHiddenBare, &number))
          return bad("a whole number from 1 to " + std::to_string(fewest_hidden()) + ", to " +
                     std::to_string(kMaxHiddenBare) + " with " +
                     rule_names(widest_rules(), " and "));
        o.hidden = static_cast<int>(number);
        break;
      case kOptMethod:
        if (!learning_rule_from_name(value, &o.method))
          return bad("one of " + rule_names(all_rules(), ", "));
        break;
      case kOptRate:
        if (!parse_rate(value, &o.rate)) return bad("a number above 0, at most 1000");
        break;
      case kOptCsv:
        if (value.empty()) return bad("a file name");
        o.csv = value;
        break;
      case kOptSvg:
        if (value.empty()) return bad("a file name");
        o.svg = value;
        break;
      case kOptSave:
      case kOptResume:
      case kOptEvaluate:
        if (value.empty()) return bad("a file name");
        (option.option->id == kOptSave     ? o.save
         : option.option->id == kOptResume ? o.resume
                                           : o.evaluate) = value;
        break;
      case kOptSaveEvery:
        if (!parse_whole(value, 1, kMaxExamples, &number))
          return bad("a whole number from 1 to 1000000000000");
        o.save_every = static_cast<long long>(number);
        break;
      case kOptQuiet: o.quiet = true; break;
      case kOptHelp: o.help = true; break;
      case kOptVersion: o.version = true; break;
    }
  }
  auto named = [&](const char* option) {
    return std::find(given.begin(), given.end(), option) != given.end();
  };
  o.named = given;
  if (o.summarize && named("evaluate"))
    return failure("--summarize and --evaluate exclude each other (CSV files, or a checkpoint)");
  if (named("evaluate")) {
    for (const std::string& option : given)
      if (option != "evaluate" && option != "svg" && option != "quiet" && option != "help" &&
          option != "version")
        return failure("--evaluate measures the network of a checkpoint and takes no --" + option +
                       " (only --svg and --quiet)");
  }
  if (o.summarize) {
    for (const char* option : {"examples", "seed", "seeds", "jobs", "report", "hidden", "ring",
                               "method", "rate", "csv", "save", "save-every", "resume"})
      if (named(option))
        return failure(std::string("--summarize reads CSV files and takes no --") + option);
    if (positional.empty() && !o.help && !o.version)
      return failure("--summarize needs one or more CSV files ('-': standard input)");
    if (std::count(positional.begin(), positional.end(), "-") > 1)
      return failure("--summarize reads standard input once, and '-' is named twice");
    o.files = positional;
  } else if (!positional.empty()) {
    return failure("unexpected argument '" + positional.front() + "'");
  }
  if (o.save_every > 0 && o.save.empty())
    return failure("--save-every needs --save (the file that it writes)");
  // With --resume, --report may come from the file: checked once it is read.
  if (o.save_every > 0 && (o.resume.empty() || named("report")) && o.save_every % o.report != 0)
    return failure("--save-every " + std::to_string(o.save_every) +
                   " is not a multiple of --report " + std::to_string(o.report));
  if (named("seed") && named("seeds"))
    return failure("--seed and --seeds exclude each other (one run, or one run per seed)");
  // With --resume and no --method, the rule is the file's: checked once it is read.
  const bool rule_known = o.resume.empty() || named("method");
  const LearningRuleInfo& rule = learning_rule_info(o.method);
  if (rule_known && o.ring > kRing && !rule.long_ring) {
    std::vector<const char*> long_ring;
    for (const LearningRuleInfo& info : kLearningRules)
      if (info.long_ring) long_ring.push_back(info.name);
    return failure("--ring " + std::to_string(o.ring) + " is the " +
                   rule_names(long_ring, " and ") + " rule's alone; --method " + rule.name +
                   " takes a ring of 2");
  }
  if (rule_known && o.hidden > rule.max_hidden)
    return failure("bad value '" + std::to_string(o.hidden) +
                   "' for --hidden (a whole number from 1 to " + std::to_string(rule.max_hidden) +
                   " with --method " + rule.name +
                   (rule.kept == Sensitivities::kFull
                        ? ", whose sensitivities grow with the cube of the hidden units)"
                        : ")"));
  if (!o.csv.empty() && o.csv == o.svg)
    return failure("--csv and --svg name the same file '" + o.csv + "'");
  parsed.ok = true;
  return parsed;
}

std::string setting_text(const TrainOptions& options) {
  return std::string(", ") + learning_rule_name(options.method) + " at rate " +
         rate_text(options.rate) +
         (options.ring != kRing ? ", ring " + std::to_string(options.ring) : std::string());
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
