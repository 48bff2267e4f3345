#include "train/cli/options.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

namespace {

enum Id {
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
                                "fourth power of H (32 units take about 14 times as long), with\n"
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
     "this process may use, divided by --threads, at least 1)"},
    {kOptThreads, "threads", "N",
     "threads that share one training's rtrl step, 1 to 256\n"
     "(default 1); the rows, files and checkpoints are the same at\n"
     "any N, and more threads than cores only run slower; --seeds\n"
     "runs --jobs trainings of N threads each; the other rules run\n"
     "on one thread"},
    {kOptReport, "report", "K", "examples per row (default 10000)"},
    {kOptHidden, "hidden", "H", kHiddenHelp.c_str()},
    {kOptRing, "ring", "R",
     "copies of the network in the ring, 2 to 8 (default 2); older\n"
     "copies enter the adjustment at 0.25 per step back; above 2 for\n"
     "the rtrl rule alone"},
    {kOptMethod, "method", "NAME", kMethodHelp.c_str()},
    {kOptRate, "rate", "ETA",
     "the learning rate of any rule, above 0 to 1000 (default 1);\n"
     "--method, --rate, --hidden and --ring take comma lists, a\n"
     "study: every setting of them crossed with every seed"},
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
    {kOptSort, "sort", "COLUMN",
     "order the settings side by side of --summarize or a study by\n"
     "a column: seeds, reached, last (the largest first), first,\n"
     "smallest, end (the smallest first, never and - last) or\n"
     "setting (by name); ties keep their order"},
    {kOptValidate, "validate", "LIST",
     "after the sweep or study over --seeds, run its best setting\n"
     "(the most seeds at accuracy 1, then the earliest median first\n"
     "at 1, then the smallest median end of run) on these held-out\n"
     "seeds, a list as for --seeds that shares none of them; its\n"
     "table under a heading of its own, its files named\n"
     "NAME-validation.EXT"},
    {kOptPart, "part", "K/N",
     "run the K-th of N disjoint parts of the sweep or study (K from\n"
     "1 to N, N at most 100000): runs of its trainings in turn, cut\n"
     "where their estimated cost comes nearest to K/N of the whole,\n"
     "so that --summarize of the N parts' CSV files, in the order of\n"
     "K, gives the study's table"},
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
std::string read_one(const GivenOption& option, const std::string& value, TrainOptions* o) {
  const std::string name = option.option->name;
  unsigned long long number = 0;
  auto bad = [&](const std::string& what) {
    return "bad value '" + value + "' for --" + name + " (" + what + ")";
  };
  // A whole number from lo to hi into *field, or the line of bad(what).
  auto whole = [&](auto* field, unsigned long long lo, unsigned long long hi,
                   const std::string& what) {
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
    case kOptValidate: {
      const std::string error = parse_seed_list(value, &o->validate);
      if (error.empty()) return error;
      return "bad value '" + value + "' for --validate (" + error +
             "; a list such as 17-32 or 1,5,9-12)";
    }
    case kOptPart: {
      const size_t slash = value.find('/');
      unsigned long long k = 0, n = 0;
      if (slash == std::string::npos || !parse_whole(value.substr(0, slash), 1, 100000, &k) ||
          !parse_whole(value.substr(slash + 1), 1, 100000, &n) || k > n)
        return bad("K/N, two whole numbers with 1 <= K <= N <= 100000");
      o->part = static_cast<int>(k);
      o->parts = static_cast<int>(n);
      return std::string();
    }
    case kOptJobs: return whole(&o->jobs, 1, kMaxJobs, "a whole number from 1 to 1024");
    case kOptThreads: return whole(&o->threads, 1, kMaxThreads, "a whole number from 1 to 256");
    case kOptRing: return whole(&o->ring, kMinRing, kMaxRing, "a whole number from 2 to 8");
    case kOptSummarize: o->summarize = true; return std::string();
    case kOptSort:
      if (!setting_sort_column(value))
        return bad("one of seeds, reached, first, last, smallest, end and setting");
      o->sort = value;
      return std::string();
    case kOptReport:
      return whole(&o->report, 1, kMaxExamples, "a whole number from 1 to 1000000000000");
    case kOptHidden:
      return whole(
          &o->hidden, 1, kMaxHiddenBare,
          ("a whole number from 1 to " + std::to_string(fewest_hidden()) + ", to " +
           std::to_string(kMaxHiddenBare) + " with " + rule_names(widest_rules(), " and ")));
    case kOptMethod:
      if (!learning_rule_from_name(value, &o->method))
        return bad("one of " + rule_names(all_rules(), ", "));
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

// The options of a setting take a comma list, each value read as the
// option alone and kept once in the order given; the base takes the first.
std::string read_option(const GivenOption& option, TrainOptions* o) {
  const int id = option.option->id;
  if (id != kOptMethod && id != kOptRate && id != kOptHidden && id != kOptRing)
    return read_one(option, option.value, o);
  std::vector<std::string> values;
  for (size_t from = 0;;) {
    const size_t comma = option.value.find(',', from);
    values.push_back(option.value.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // A repeated option's last list wins, as any option's value does.
  if (id == kOptMethod) o->methods.clear();
  if (id == kOptRate) o->rates.clear();
  if (id == kOptHidden) o->hiddens.clear();
  if (id == kOptRing) o->rings.clear();
  auto keep = [](auto* list, auto value) {
    if (std::find(list->begin(), list->end(), value) == list->end()) list->push_back(value);
  };
  for (const std::string& value : values) {
    const std::string error = read_one(option, value, o);
    if (!error.empty()) return error;
    if (id == kOptMethod) keep(&o->methods, o->method);
    if (id == kOptRate) keep(&o->rates, o->rate);
    if (id == kOptHidden) keep(&o->hiddens, o->hidden);
    if (id == kOptRing) keep(&o->rings, o->ring);
  }
  if (id == kOptMethod) o->method = o->methods.front();
  if (id == kOptRate) o->rate = o->rates.front();
  if (id == kOptHidden) o->hidden = o->hiddens.front();
  if (id == kOptRing) o->ring = o->rings.front();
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
    for (const char* option :
         {"examples", "seed", "seeds", "jobs", "threads", "report", "hidden", "ring", "method",
          "rate", "csv", "save", "save-every", "resume", "validate", "part"})
      if (o->Named(option))
        return std::string("--summarize reads CSV files and takes no --") + option;
    if (positional.empty() && !o->help && !o->version)
      return "--summarize needs one or more CSV files ('-': standard input)";
    if (std::count(positional.begin(), positional.end(), "-") > 1)
      return "--summarize reads standard input once, and '-' is named twice";
    o->files = positional;
  } else if (!positional.empty()) {
    return "unexpected argument '" + positional.front() + "'";
  } else if (o->Named("sort") && !o->Study()) {
    return "--sort orders the settings side by side of --summarize or of a study";
  }
  if (o->save_every > 0 && o->save.empty())
    return "--save-every needs --save (the file that it writes)";
  // With --resume, --report may come from the file: checked once it is read.
  if (o->resume.empty() || o->Named("report")) {
    const std::string error = save_every_error(o->save_every, o->report);
    if (!error.empty()) return error;
  }
  if (o->Study()) {
    for (const char* option : {"resume", "evaluate"})
      if (o->Named(option))
        return std::string("--") + option +
               " takes one setting, and a list of --method, --rate, --hidden or --ring is a "
               "study of many";
  }
  if (o->Named("part")) {
    if (o->seeds.empty())
      return "--part runs a part of a sweep or study over --seeds, and needs --seeds";
    for (const char* option : {"validate", "resume"})
      if (o->Named(option))
        return std::string("--part runs a part of a search, and takes no --") + option +
               " (validate a study run in parts with the command that --summarize of its "
               "files prints)";
  }
  if (o->Named("validate")) {
    if (o->seeds.empty())
      return "--validate runs the best setting of a sweep over --seeds on held-out seeds, and "
             "needs --seeds";
    for (const char* option : {"resume", "evaluate", "summarize"})
      if (o->Named(option)) return std::string("--validate takes no --") + option;
    for (const std::uint32_t seed : o->validate)
      if (std::binary_search(o->seeds.begin(), o->seeds.end(), seed))
        return "--validate names held-out seeds, and seed " + std::to_string(seed) +
               " is one of --seeds";
    if (o->csv == "-" || o->svg == "-")
      return "--validate writes files of its own beside those of --csv and --svg, which "
             "cannot be '-'";
  }
  if (o->Named("seed") && o->Named("seeds"))
    return "--seed and --seeds exclude each other (one run, or one run per seed)";
  // With --resume and no --method, the rule is the file's: checked once it
  // is read. A study leaves out the settings that break them, one by one.
  if (!o->Study() && (o->resume.empty() || o->Named("method"))) {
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

bool TrainOptions::Study() const {
  return methods.size() > 1 || rates.size() > 1 || hiddens.size() > 1 || rings.size() > 1;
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

std::uint32_t seed_from_clock() {
  auto ticks =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
}
