#include "train/cli/option_checks.h"

#include <algorithm>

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
          "rate", "task", "truncation", "csv", "save", "save-every", "resume", "validate", "part"})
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
               " takes one setting, and a list of --method, --rate, --hidden, --ring, --task "
               "or --truncation is a study of many";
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
