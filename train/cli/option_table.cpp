// The option table of rtrl-train, in the order of the help text, with the
// help of each option.
#include "train/cli/option_table.h"

#include <algorithm>
#include <string>

std::vector<const char*> all_rules() {
  std::vector<const char*> names;
  for (const LearningRuleInfo& info : kLearningRules) names.push_back(info.name);
  return names;
}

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

namespace {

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

// The help of --task: each task of task/targets.h, "NAME: HELP", the first
// the default.
std::string task_help() {
  std::string text = "the four target bits, the same examples for each:";
  for (int t = 0; t < kTaskCount; ++t)
    text += std::string("\n") + kTasks[t].name + (t == 0 ? " (default): " : ": ") + kTasks[t].help;
  return text;
}
const std::string kTaskHelp = task_help();
const std::string kTruncationHelp =
    "the examples that bptt's backward pass reaches through, 1 to\n" +
    std::to_string(kMaxTruncation) +
    " (default 1: the example's own five steps), with a ring of\n"
    "2; its cost and memory grow with K; --task and --truncation\n"
    "take comma lists too";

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
    {kOptTask, "task", "NAME", kTaskHelp.c_str()},
    {kOptTruncation, "truncation", "K", kTruncationHelp.c_str()},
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
     "error (with --svg, the grid as a picture); for carry and\n"
     "delay, the next 10000 examples of its stream and task state,\n"
     "their grids and every cell of them below 1"},
    {kOptQuiet, "quiet", nullptr, "no progress line on standard error"},
    {kOptHelp, "help", nullptr, "show this text and exit"},
    {kOptVersion, "version", nullptr, "show the version and exit"},
};

}  // namespace

const std::vector<OptionSpec>& train_option_table() { return kOptions; }
