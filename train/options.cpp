/*
 * Turns the argument list into a TrainOptions in one pass from left to right: an argument is split
 * into name and value, the name is looked up in a table, and a switch on its kind checks and
 * stores the value. The first error ends the pass and comes back as a message with ok false. The
 * help text, the version line and a clock-based seed are made here too, apart from the parsing.
 */
#include "train/options.h"

#ifndef RTRL_VERSION
#error "RTRL_VERSION must be defined by the build (the project's version)"
#endif

#include <chrono>
#include <limits>

namespace {

enum class Kind { kExamples, kSeed, kReport, kHidden, kCsv, kSvg, kQuiet, kHelp, kVersion };

struct OptionName {
  const char* name;
  Kind kind;
  bool takes_value;
};

// A new option needs an entry here, a Kind, a case in the switch of parse_train_options and a line
// in the help text.
constexpr OptionName kOptionNames[] = {
    {"examples", Kind::kExamples, true}, {"seed", Kind::kSeed, true},
    {"report", Kind::kReport, true},     {"hidden", Kind::kHidden, true},
    {"csv", Kind::kCsv, true},           {"svg", Kind::kSvg, true},
    {"quiet", Kind::kQuiet, false},      {"help", Kind::kHelp, false},
    {"version", Kind::kVersion, false},
};

// A whole number in decimal digits only (no sign, no blanks), from lo to hi.
bool parse_whole(const std::string& text, unsigned long long lo, unsigned long long hi,
                 unsigned long long* value) {
  // The largest 64-bit value has 20 digits, so anything longer is refused, leading zeros included.
  if (text.empty() || text.size() > 20) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Checked before multiplying, since unsigned overflow wraps silently and could land back in
    // range. At the top, v = 1844674407370955161 can still take the digit 5 but not 6.
    if (v > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

ParsedOptions failure(std::string message) {
  ParsedOptions parsed;
  parsed.error = std::move(message);
  return parsed;
}

}  // namespace

ParsedOptions parse_train_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  TrainOptions& o = parsed.options;
  for (size_t a = 0; a < args.size(); ++a) {
    const std::string& arg = args[a];
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
      return failure("unexpected argument '" + arg + "' (options begin with --; see --help)");
    size_t equals = arg.find('=');
    // For --seed=7 the = is at index 6, so the name is the 4 characters from index 2. Only the
    // first = splits; a value may hold more of them.
    std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const OptionName* option = nullptr;
    for (const OptionName& candidate : kOptionNames)
      if (name == candidate.name) option = &candidate;
    if (option == nullptr) return failure("unknown option '--" + name + "' (see --help)");

    std::string value;
    if (!option->takes_value) {
      if (equals != std::string::npos) return failure("option '--" + name + "' takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (a + 1 < args.size()) {
      // The next argument is taken whatever it looks like: --csv --quiet names a file "--quiet".
      // Moving a on keeps the loop from reading the value as an option.
      value = args[++a];
    } else {
      return failure("option '--" + name + "' needs a value");
    }

    unsigned long long number = 0;
    auto bad = [&](const char* what) {
      return failure("bad value '" + value + "' for --" + name + " (" + what + ")");
    };
    switch (option->kind) {
      case Kind::kExamples:
        // The bounds in these messages are typed in and must follow kMaxExamples and kMaxHidden.
        // The range check also makes the casts to narrower types lossless.
        if (!parse_whole(value, 1, kMaxExamples, &number))
          return bad("a whole number from 1 to 1000000000000");
        o.examples = static_cast<long long>(number);
        break;
      case Kind::kSeed:
        if (!parse_whole(value, 0, 4294967295ULL, &number))
          return bad("a whole number from 0 to 4294967295");
        o.seed = static_cast<std::uint32_t>(number);
        // Kept apart from the number, since 0 is a valid seed and cannot mean that none was given.
        o.seed_given = true;
        break;
      case Kind::kReport:
        if (!parse_whole(value, 1, kMaxExamples, &number))
          return bad("a whole number from 1 to 1000000000000");
        o.report = static_cast<long long>(number);
        break;
      case Kind::kHidden:
        if (!parse_whole(value, 1, kMaxHidden, &number)) return bad("a whole number from 1 to 128");
        o.hidden = static_cast<int>(number);
        break;
      case Kind::kCsv:
        // --csv= arrives here as an empty value, which in TrainOptions would mean no file.
        if (value.empty()) return bad("a file name");
        o.csv = value;
        break;
      case Kind::kSvg:
        if (value.empty()) return bad("a file name");
        o.svg = value;
        break;
      case Kind::kQuiet: o.quiet = true; break;
      // Parsing goes on after --help, so a bad argument later in the line still fails the whole.
      case Kind::kHelp: o.help = true; break;
      case Kind::kVersion: o.version = true; break;
    }
  }
  parsed.ok = true;
  return parsed;
}

std::string train_help_text() {
  return "Usage: rtrl-train [OPTION]...\n"
         "Trains the recurrent network of rtrl-adder to add two 4-bit numbers, without a\n"
         "screen and at full speed, and prints its learning curve: one row every --report\n"
         "examples with the examples so far, the mean sum of the 25-example error windows\n"
         "that closed in the row, the smallest window sum so far, the share of the row's\n"
         "examples with all four sum bits right, and examples per second.\n"
         "\n"
         "  --examples N   examples to train on (default 1000000)\n"
         "  --seed S       seed of the random source, 0 to 4294967295 (default: from the\n"
         "                 clock); the seed is always printed, so any run can be repeated\n"
         "  --report K     examples per row (default 10000)\n"
         "  --hidden H     hidden units, 1 to 128 (default 16); the time per example grows\n"
         "                 with the fourth power of H: 32 units take about 16 times as long\n"
         "  --csv FILE     write the rows to FILE as CSV, with a header line\n"
         "  --svg FILE     write the learning curve to FILE as an SVG picture\n"
         "  --quiet        no progress line on standard error\n"
         "  --help         show this text and exit\n"
         "  --version      show the version and exit\n"
         "\n"
         "Options take their value as --name value or --name=value. The same seed gives\n"
         "the same rows, but for the examples/s column. A progress line is drawn on\n"
         "standard error when it is a terminal.\n"
         "\n"
         "Exit status: 0 when done, 1 when a file cannot be written (nothing is left under\n"
         "its name), 2 for a bad option or value, 130 when interrupted.\n";
}

std::string train_version_text() { return std::string("rtrl-train ") + RTRL_VERSION + "\n"; }

std::uint32_t seed_from_clock() {
  auto ticks = static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch().count());
  // Folds the upper half into the lower, so that the bits lost in the cast still count: ticks of
  // 0x100000002 give 3.
  return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
}
