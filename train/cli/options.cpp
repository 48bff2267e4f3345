#include "train/cli/options.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include "train/cli/option_checks.h"
#include "train/cli/option_table.h"

namespace {

// The result carries default options beside the message, so values parsed before the error are
// dropped.
ParsedOptions failure(std::string message) {
  ParsedOptions parsed;
  parsed.error = std::move(message);
  return parsed;
}

// A list of seeds for the option named (--seeds, --validate) into *seeds:
// an empty string, or the line that says what is wrong with it, with an
// example of a list.
std::string read_seeds(const std::string& value, const char* option, const char* example,
                       std::vector<std::uint32_t>* seeds) {
  const std::string error = parse_seed_list(value, seeds);
  if (error.empty()) return error;
  return "bad value '" + value + "' for " + option + " (" + error + "; a list such as " + example +
         " or 1,5,9-12)";
}

// The K/N of --part into o->part and o->parts; whether it is one.
bool read_part(const std::string& value, TrainOptions* o) {
  const size_t slash = value.find('/');
  unsigned long long k = 0, n = 0;
  if (slash == std::string::npos || !parse_whole(value.substr(0, slash), 1, 100000, &k) ||
      !parse_whole(value.substr(slash + 1), 1, 100000, &n) || k > n)
    return false;
  o->part = static_cast<int>(k);
  o->parts = static_cast<int>(n);
  return true;
}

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
    case kOptSeeds: return read_seeds(value, "--seeds", "1-16", &o->seeds);
    case kOptValidate: return read_seeds(value, "--validate", "17-32", &o->validate);
    case kOptPart:
      if (!read_part(value, o)) return bad("K/N, two whole numbers with 1 <= K <= N <= 100000");
      return std::string();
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
    case kOptTask:
      if (!task_from_name(value, &o->task)) {
        std::vector<const char*> names;
        for (const TaskInfo& info : kTasks) names.push_back(info.name);
        return bad("one of " + rule_names(names, " and "));
      }
      return std::string();
    case kOptTruncation:
      return whole(&o->truncation, 1, kMaxTruncation,
                   "a whole number from 1 to " + std::to_string(kMaxTruncation));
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
  if (id != kOptMethod && id != kOptRate && id != kOptHidden && id != kOptRing && id != kOptTask &&
      id != kOptTruncation)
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
  if (id == kOptTask) o->tasks.clear();
  if (id == kOptTruncation) o->truncations.clear();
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
    if (id == kOptTask) keep(&o->tasks, o->task);
    if (id == kOptTruncation) keep(&o->truncations, o->truncation);
  }
  if (id == kOptMethod) o->method = o->methods.front();
  if (id == kOptRate) o->rate = o->rates.front();
  if (id == kOptHidden) o->hidden = o->hiddens.front();
  if (id == kOptRing) o->ring = o->rings.front();
  if (id == kOptTask) o->task = o->tasks.front();
  if (id == kOptTruncation) o->truncation = o->truncations.front();
  return std::string();
}

}  // namespace

bool TrainOptions::Named(const char* option) const {
  return std::find(named.begin(), named.end(), option) != named.end();
}

bool TrainOptions::Study() const {
  return methods.size() > 1 || rates.size() > 1 || hiddens.size() > 1 || rings.size() > 1 ||
         tasks.size() > 1 || truncations.size() > 1;
}

ParsedOptions parse_train_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  TrainOptions& o = parsed.options;
  const OptionScan scan = scan_options(args, train_option_table());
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

// Folds the upper half of the tick count into the lower one, so that both affect the 32-bit seed.
// For ticks 0x500000003 the halves are 5 and 3, and the seed is 5 xor 3 = 6. Two calls within one
// tick give the same seed.
std::uint32_t seed_from_clock() {
  auto ticks =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
}
