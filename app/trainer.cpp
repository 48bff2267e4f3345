/*
 * Runs a training session from the command line to the finished files. Text arguments become a
 * TrainOptions, run_train opens the output files, then drives a Trainer in small chunks and turns
 * its counters into one TrainRow per report interval. Those rows are printed as they appear and
 * also kept in memory, because the CSV text and the SVG picture are written only after the last
 * example. Trainer and run_train share the window statistics, which run on across rows while the
 * row counters restart. The output files must be opened before they are committed, and an early
 * return removes their temporary files through the destructors.
 */
#include "app/trainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "network/random_source.h"
#include "network/rnn.h"

namespace {

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  // A negative count is an encoding or format error, which yields an empty string.
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, n);
  // Text of 512 bytes or more did not fit, so it is printed again into a string of the exact size.
  // The extra byte holds the terminator that vsnprintf writes, and the resize below drops it.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  // The first vsnprintf used up args, so the list has to be started again before the second pass.
  va_start(args, fmt);
  std::vsnprintf(&text[0], text.size(), fmt, args);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  return text;
}

// ---------------------------------------------------------------- options

enum class Kind { kExamples, kSeed, kReport, kHidden, kCsv, kSvg, kQuiet, kHelp, kVersion };

// One row of the option table: the name without its dashes, and whether a value must follow or is
// forbidden.
struct OptionName {
  const char* name;
  Kind kind;
  bool takes_value;
};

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
  // The largest 64-bit value, 18446744073709551615, has 20 digits. Longer text is refused even
  // when the extra digits are leading zeros.
  if (text.empty() || text.size() > 20) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tests for overflow before multiplying. With v at 1844674407370955161 a digit 5 still passes
    // and gives the maximum, while a digit 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (v > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

// Builds a fresh result whose ok stays false, so options read before the error are not handed back
// to the caller.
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
    // The size test also refuses a bare "--", which has no name after the dashes.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
      return failure("unexpected argument '" + arg + "' (options begin with --; see --help)");
    // Only the first '=' separates name and value, so "--csv=a=b.csv" names the file "a=b.csv".
    // For "--seed=7" equals is 6, and the name is the 4 characters from position 2.
    size_t equals = arg.find('=');
    std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const OptionName* option = nullptr;
    for (const OptionName& candidate : kOptionNames)
      if (name == candidate.name) option = &candidate;
    if (option == nullptr) return failure("unknown option '--" + name + "' (see --help)");

    std::string value;
    if (!option->takes_value) {
      if (equals != std::string::npos) return failure("option '--" + name + "' takes no value");
    } else if (equals != std::string::npos) {
      // May be empty, as in "--csv=". The cases below refuse that: parse_whole fails on empty text
      // and the file options test for it.
      value = arg.substr(equals + 1);
    } else if (a + 1 < args.size()) {
      // Moves the loop index too, so the value is not read again as an option.
      value = args[++a];
    } else {
      return failure("option '--" + name + "' needs a value");
    }

    unsigned long long number = 0;
    // Captures by reference and runs only after value and name are settled, so the message quotes
    // the text as it was given.
    auto bad = [&](const char* what) {
      return failure("bad value '" + value + "' for --" + name + " (" + what + ")");
    };
    switch (option->kind) {
      case Kind::kExamples:
        if (!parse_whole(value, 1, kMaxExamples, &number))
          return bad("a whole number from 1 to 1000000000000");
        o.examples = static_cast<long long>(number);
        break;
      case Kind::kSeed:
        // The upper bound is the largest 32-bit value, which makes the narrowing cast below
        // lossless.
        if (!parse_whole(value, 0, 4294967295ULL, &number))
          return bad("a whole number from 0 to 4294967295");
        o.seed = static_cast<std::uint32_t>(number);
        // Tells an explicit "--seed 0" from the default seed, which is also 0.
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
        if (value.empty()) return bad("a file name");
        o.csv = value;
        break;
      case Kind::kSvg:
        if (value.empty()) return bad("a file name");
        o.svg = value;
        break;
      case Kind::kQuiet: o.quiet = true; break;
      // Parsing goes on after --help and --version, so a bad argument further along still ends in
      // an error.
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

std::uint32_t seed_from_clock() {
  auto ticks = static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch().count());
  // Folds the high half of the tick count into the low half, so that the 32 bits kept depend on
  // all 64.
  return static_cast<std::uint32_t>(ticks ^ (ticks >> 32));
}

// ---------------------------------------------------------------- training

bool all_bits_right(C_RNN& network, int bits) {
  // Adding the size before subtracting 1 keeps the index from going below zero: when index is 0
  // this picks the last copy of the ring.
  C_RNNLayer& fifth = *network.n[(network.index + network.n.size - 1) % network.n.size];
  for (int j = 0; j < bits; ++j) {
    const double t = fifth.target[j], y = fifth.output[j];
    // The comparisons are negated so that a NaN output, for which both are false, counts as wrong
    // just as 0.5 does.
    if (t > 0.5 ? !(y > 0.5) : !(y < 0.5)) return false;
  }
  return true;
}

// The two vectors are sized once here and refilled by Train for each example.
Trainer::Trainer(int hidden, std::uint32_t seed) : input_(kInputs), target_(kOutputs) {
  // Seeded before the network is built: its initial weights are the first
  // draws of the stream, as in rtrl-adder.
  seed_random(seed);
  network_.reset(new C_RNN(kRing, kInputs, hidden, kOutputs));
}

// Defined here and not in the header, because destroying the unique_ptr needs the complete C_RNN,
// which the header only declares.
Trainer::~Trainer() = default;

// Advances the row counters and the run-wide statistics together. How the caller splits the count
// does not matter: Train(64) then Train(36) leaves the same state as Train(100).
void Trainer::Train(long long count) {
  for (long long e = 0; e < count; ++e) {
    make_example(input_, target_);
    double error = network_->Evaluate(input_, target_);
    // The error is added before Count, so that it belongs to the window that Count may close.
    stats_.sum = stats_.sum + error;
    stats_.Count();
    if (stats_.counter == 0) {  // a window closed; its sum is lasterr
      row_windows_ += 1;
      row_window_total_ = row_window_total_ + stats_.lasterr;
    }
    // Has to follow Evaluate, since it reads the outputs and targets that the example left in the
    // ring.
    if (all_bits_right(*network_, kOutputs)) row_right_ += 1;
    row_examples_ += 1;
    examples_ += 1;
  }
}

// Averages only over the windows that closed in the row. With rows of 10 examples and windows of
// 25, the first two rows have none, and the third gets the whole sum of the window that closes at
// example 25.
TrainRow Trainer::TakeRow() {
  TrainRow row;
  row.examples = examples_;
  row.row_examples = row_examples_;
  row.windows = row_windows_;
  // NaN marks a row without a closed window. The SVG code breaks its line there, and the table and
  // CSV look at windows instead.
  row.mean_window = row_windows_ > 0 ? row_window_total_ / row_windows_
                                     : std::numeric_limits<double>::quiet_NaN();
  row.smallest = stats_.smallest;
  row.accuracy = row_examples_ > 0 ? static_cast<double>(row_right_) / row_examples_ : 0.0;
  // Only the row's own counters restart. stats_ and examples_ carry on, so a window can span two
  // rows and smallest covers the whole run.
  row_examples_ = 0;
  row_right_ = 0;
  row_windows_ = 0;
  row_window_total_ = 0.0;
  return row;
}

// ---------------------------------------------------------------- rows

namespace {
// A window figure for a person: "-" when there is none yet (+inf).
std::string window_cell(double value, int width) {
  if (value == std::numeric_limits<double>::infinity()) return format("%*s", width, "-");
  return format("%*.6g", width, value);
}
// A window figure for the CSV file: exact, or empty when there is none.
// The shortest text that reads back as the same double; +inf (no window
// yet) as an empty field.
std::string csv_number(double value) {
  if (value == std::numeric_limits<double>::infinity()) return std::string();
  if (std::isnan(value)) return "nan";
  // The shortest round-trip form of a double takes at most 24 characters, as in
  // -2.2250738585072014e-308, so to_chars cannot run out of room. It writes no terminator, hence
  // the explicit end pointer.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}
}  // namespace

std::string table_header() {
  // The columns are 12, 13, 17, 10 and 12 characters wide. table_row uses the same widths, so
  // change both together.
  return "#   examples  mean window  smallest window  accuracy  examples/s\n";
}

std::string table_row(const TrainRow& row) {
  std::string mean = row.windows > 0 ? format("%13.6g", row.mean_window) : format("%13s", "-");
  return format("%12lld", row.examples) + mean +
         window_cell(row.smallest, 17) + format("%10.4f%12.0f\n", row.accuracy, row.per_second);
}

std::string csv_header() {
  return "examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second\n";
}

std::string csv_row(const TrainRow& row) {
  // Missing figures leave their field empty but keep the commas. A row at 10 examples with no
  // window yet, accuracy 0.1 and 5000 examples per second becomes "10,,,0.1,5000.0".
  return format("%lld,", row.examples) + (row.windows > 0 ? csv_number(row.mean_window) : "") + "," +
         csv_number(row.smallest) + "," + csv_number(row.accuracy) +
         format(",%.1f\n", row.per_second);
}

// ---------------------------------------------------------------- SVG

namespace {

// Works in one pass over the input, so the '&' of an entity it has just written is not escaped
// again.
std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A step of 1, 2 or 5 times a power of ten that cuts span into about target parts.
double nice_step(double span, int target) {
  double raw = span / target;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10.0 * power;
}

// 250000 as "250k", 1500000 as "1.5M".
std::string count_label(double value) {
  if (value >= 1e6) return format("%gM", value / 1e6);
  if (value >= 1e3) return format("%gk", value / 1e3);
  return format("%g", value);
}

}  // namespace

// Fixes both scales from the rows first, then appends the elements from back to front: background,
// grid, frame, curves, legend. Later SVG elements paint over earlier ones, so the curves lie on
// top of the grid. With no rows it still draws the empty axes.
std::string svg_document(const std::vector<TrainRow>& rows, const TrainOptions& options) {
  // Canvas and plot area, in pixels.
  const double width = 800, height = 480;
  // The plot area is 620 by 340 pixels. The margins hold the tick labels, the axis titles and the
  // legend.
  const double left = 90, right = 710, top = 70, bottom = 410;
  const char* kWindowColour = "#1f5fa8";
  const char* kAccuracyColour = "#d95f02";

  // Horizontal: 0 to the last row's examples.
  double x_max = rows.empty() ? 1.0 : static_cast<double>(rows.back().examples);
  // Keeps x_of from dividing by zero.
  if (x_max <= 0) x_max = 1.0;
  auto x_of = [&](double examples) { return left + (right - left) * examples / x_max; };

  // Left: whole decades around the positive window means.
  double low = std::numeric_limits<double>::infinity(), high = 0.0;
  // Zero, NaN and infinite means have no place on a logarithmic axis, so they do not take part in
  // the range.
  for (const TrainRow& row : rows)
    if (std::isfinite(row.mean_window) && row.mean_window > 0) {
      low = std::min(low, row.mean_window);
      high = std::max(high, row.mean_window);
    }
  // The axis range when no row has a usable mean.
  int decade_low = -2, decade_high = 1;
  if (high > 0) {
    // Means from 0.03 to 12 have logarithms of about -1.52 and 1.08, so the axis runs from decade
    // -2 to decade 2.
    decade_low = static_cast<int>(std::floor(std::log10(low)));
    decade_high = static_cast<int>(std::ceil(std::log10(high)));
    // Equal bounds arise when all the means are the same exact power of ten. One more decade keeps
    // y_of_window from dividing by zero.
    if (decade_high <= decade_low) decade_high = decade_low + 1;
  }
  auto y_of_window = [&](double value) {
    // The fraction of the axis height. On an axis from -2 to 1 the value 1 gives 2/3, and y = 410
    // - 340 * 2/3 = 183.3. SVG counts y downwards, hence the subtraction from bottom.
    double f = (std::log10(value) - decade_low) / (decade_high - decade_low);
    return bottom - (bottom - top) * f;
  };
  // Right: accuracy 0 to 1.
  auto y_of_accuracy = [&](double a) { return bottom - (bottom - top) * a; };

  std::string s;
  s += format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
              "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
              width, height, width, height);
  s += format("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", width,
              height);
  s += "<title>" +
       xml_escape(format("rtrl-train learning curve: seed %u, %d hidden units, %lld examples",
                         options.seed, options.hidden, options.examples)) +
       "</title>\n";
  s += format("<text x=\"%.1f\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
              width / 2,
              xml_escape(format("rtrl-train: seed %u, %d hidden units, a row every %lld examples",
                                options.seed, options.hidden, options.report))
                  .c_str());

  // Grid and ticks of the left axis: one line per decade, short ticks between.
  const int decades = decade_high - decade_low;
  for (int d = decade_low; d <= decade_high; ++d) {
    double y = y_of_window(std::pow(10.0, d));
    s += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n",
                left, y, right, y);
    s += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n",
                left - 6, y, left, y);
    s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">10<tspan dy=\"-6\" "
                "font-size=\"9\">%d</tspan></text>\n",
                left - 9, y + 4, d);
    // The top decade gets no short ticks, as they would lie above the frame. Beyond 6 decades they
    // are left out altogether, since they would crowd the axis.
    if (d < decade_high && decades <= 6)
      for (int m = 2; m <= 9; ++m) {
        double ym = y_of_window(m * std::pow(10.0, d));
        s += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n",
                    left - 3, ym, left, ym);
      }
  }
  // Ticks of the right axis.
  for (int k = 0; k <= 5; ++k) {
    double a = k / 5.0, y = y_of_accuracy(a);
    s += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n",
                right, y, right + 6, y);
    s += format("<text x=\"%.1f\" y=\"%.1f\">%.1f</text>\n", right + 9, y + 4, a);
  }
  // Ticks of the horizontal axis.
  const double step = nice_step(x_max, 6);
  // Adding step repeatedly gathers rounding error. The small tolerance keeps the tick at x_max
  // when the sum lands slightly above it.
  for (double x = 0; x <= x_max * (1 + 1e-9); x += step) {
    double px = x_of(x);
    s += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", px,
                bottom, px, bottom + 6);
    s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", px,
                bottom + 20, count_label(x).c_str());
  }
  // Frame and axis labels.
  s += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
              "stroke=\"black\"/>\n",
              left, top, right - left, bottom - top);
  s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">examples</text>\n",
              (left + right) / 2, bottom + 44);
  s += format("<text x=\"24\" y=\"%.1f\" text-anchor=\"middle\" fill=\"%s\" "
              "transform=\"rotate(-90 24 %.1f)\">mean error sum over 25 examples (log)</text>\n",
              (top + bottom) / 2, kWindowColour, (top + bottom) / 2);
  s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"%s\" "
              "transform=\"rotate(90 %.1f %.1f)\">accuracy (all four bits right)</text>\n",
              width - 30, (top + bottom) / 2, kAccuracyColour, width - 30, (top + bottom) / 2);

  // The curves: the window line breaks at rows in which no window closed.
  std::vector<std::string> window_runs(1);
  std::string accuracy_points;
  for (const TrainRow& row : rows) {
    double px = x_of(static_cast<double>(row.examples));
    if (std::isfinite(row.mean_window) && row.mean_window > 0) {
      window_runs.back() += format("%.1f,%.1f ", px, y_of_window(row.mean_window));
    } else if (!window_runs.back().empty()) {
      // A new run starts only after one that has points, so several rows in a row without a window
      // make a single gap.
      window_runs.emplace_back();
    }
    // Accuracy exists for rows without a window too, so this curve has no breaks.
    accuracy_points += format("%.1f,%.1f ", px, y_of_accuracy(row.accuracy));
  }
  for (const std::string& points : window_runs)
    if (!points.empty())
      s += format("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"%s\"/>\n",
                  kWindowColour, points.c_str());
  if (!accuracy_points.empty())
    s += format("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" "
                "stroke-dasharray=\"5 3\" points=\"%s\"/>\n",
                kAccuracyColour, accuracy_points.c_str());

  // Legend, above the plot.
  s += format("<line x1=\"%.1f\" y1=\"48\" x2=\"%.1f\" y2=\"48\" stroke=\"%s\" "
              "stroke-width=\"1.5\"/>\n",
              left, left + 30, kWindowColour);
  s += format("<text x=\"%.1f\" y=\"52\">mean window sum (left axis)</text>\n", left + 36);
  s += format("<line x1=\"%.1f\" y1=\"48\" x2=\"%.1f\" y2=\"48\" stroke=\"%s\" "
              "stroke-width=\"1.5\" stroke-dasharray=\"5 3\"/>\n",
              left + 260, left + 290, kAccuracyColour);
  s += format("<text x=\"%.1f\" y=\"52\">accuracy (right axis)</text>\n", left + 296);
  s += "</svg>\n";
  return s;
}

// ---------------------------------------------------------------- files

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

// Covers the exits without a successful Commit. After one, fd_ is -1 and temp_ is empty, so
// nothing is closed or removed.
AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::string AtomicFile::Open() {
  struct stat info;
  // Renaming a file over a directory fails, but only at the end of the run. This test brings that
  // error forward to the start.
  if (::stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return "cannot write '" + path_ + "': " + std::strerror(EISDIR);
  // The temporary name extends the path itself, so both lie in the same directory and the rename
  // does not have to cross file systems.
  std::string name = path_ + ".tmp-XXXXXX";
  // mkstemp replaces the six X characters in place, so name holds the real file name afterwards.
  int fd = ::mkstemp(&name[0]);
  if (fd < 0) return "cannot write '" + path_ + "': " + std::strerror(errno);
  fd_ = fd;
  // Set only once the file exists, so that the destructor removes nothing this object did not
  // create.
  temp_ = name;
  // mkstemp makes the file private; the result gets the usual permissions.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  return std::string();
}

// Must follow a successful Open, and can succeed only once, since it gives up the descriptor. On
// an error temp_ keeps its name, and the destructor removes the file.
std::string AtomicFile::Commit(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  // write may take only part of the text, so the loop goes on from where it stopped. A call
  // interrupted by a signal before writing anything is repeated.
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is reported as an I/O error instead of being retried
    // without end.
    if (n <= 0) return "cannot write '" + path_ + "': " + std::strerror(n < 0 ? errno : EIO);
    p += n;
    left -= static_cast<size_t>(n);
  }
  int fd = fd_;
  // Given up before close, so that the destructor does not close the same number again if close
  // reports an error.
  fd_ = -1;
  // close can report a write error that was held back, so it is checked before the rename replaces
  // an existing file at the path.
  if (::close(fd) != 0) return "cannot write '" + path_ + "': " + std::strerror(errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0)
    return "cannot write '" + path_ + "': " + std::strerror(errno);
  // The temporary name is gone after the rename. Clearing it leaves the destructor nothing to
  // unlink.
  temp_.clear();
  return std::string();
}

// ---------------------------------------------------------------- the run

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Examples between two looks at the clock for the progress line.
constexpr long long kProgressEvery = 64;
// Seconds between two redraws of the progress line.
constexpr double kRedrawSeconds = 0.25;

// Rounds to whole seconds: 3725.4 becomes "1:02:05" and 90 becomes "1:30". A negative time means
// unknown and gives "-".
std::string duration_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "-";
  long long s = static_cast<long long>(seconds + 0.5);
  if (s >= 3600) return format("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return format("%lld:%02lld", s / 60, s % 60);
}

// The one-line progress display on a terminal.
class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* stream) : stream_(stream) {}

  // Estimates the time left from the average speed since the start. 250000 of 1000000 examples
  // after 50 s fill 5 of the 20 bar cells, and 5000 per second leaves 150 s, shown as "2:30".
  // total must be above 0 and done no greater than total.
  void Draw(long long done, long long total, double seconds, double window) {
    if (stream_ == nullptr) return;
    const int kBar = 20;
    double share = static_cast<double>(done) / total;
    int filled = static_cast<int>(share * kBar);
    std::string bar(filled, '#');
    bar += std::string(kBar - filled, '-');
    double rate = seconds > 0 ? done / seconds : 0.0;
    double left = rate > 0 ? (total - done) / rate : -1.0;
    // The last complete window; there is none before the first kWindow examples.
    std::string window_text = done >= kWindow ? format("%.4g", window) : std::string("-");
    // The carriage return goes back over the old line and the escape sequence erases what remains
    // to the right, so a shorter text leaves no leftovers.
    std::fprintf(stream_, "\r[%s] %3.0f%% %lld/%lld  %.0f/s  %s left  window %s\x1b[K",
                 bar.c_str(), share * 100, done, total, rate, duration_text(left).c_str(),
                 window_text.c_str());
    std::fflush(stream_);
    drawn_ = true;
  }

  void Clear() {
    // Writes nothing unless a line is showing, so calling it repeatedly does no harm.
    if (stream_ == nullptr || !drawn_) return;
    std::fputs("\r\x1b[K", stream_);
    std::fflush(stream_);
    drawn_ = false;
  }

 private:
  std::FILE* stream_;
  bool drawn_ = false;
};

}  // namespace

int run_train(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress,
              const volatile std::sig_atomic_t* stop) {
  // The files are created first, so that a bad path fails before the training.
  std::unique_ptr<AtomicFile> csv_file, svg_file;
  // Handles both files through pointers to the option and to its owner. If the second cannot be
  // opened, returning destroys the first owner, which removes its temporary file.
  for (auto [path, file] : {std::make_pair(&options.csv, &csv_file),
                            std::make_pair(&options.svg, &svg_file)}) {
    if (path->empty()) continue;
    file->reset(new AtomicFile(*path));
    std::string error = (*file)->Open();
    if (!error.empty()) {
      std::fprintf(err, "rtrl-train: %s\n", error.c_str());
      return kExitFile;
    }
  }

  std::fprintf(out, "# seed %u, %lld examples, %d hidden units, a row every %lld examples\n",
               options.seed, options.examples, options.hidden, options.report);
  std::fputs(table_header().c_str(), out);
  // Flushed so that the seed and the header show before the first row, which may take long to
  // arrive.
  std::fflush(out);

  Trainer trainer(options.hidden, options.seed);
  std::vector<TrainRow> rows;
  std::string csv_text = csv_header();
  ProgressLine line(progress);
  const Clock::time_point start = Clock::now();
  Clock::time_point row_start = start, last_draw = start;
  long long first_perfect = -1;  // examples at the first row with accuracy 1

  while (trainer.examples() < options.examples) {
    // Caps the last row: 25000 examples with a report of 10000 give rows of 10000, 10000 and 5000.
    const long long row_end = std::min(options.examples, trainer.examples() + options.report);
    while (trainer.examples() < row_end) {
      // Chunks of at most 64 examples, cut so that they end exactly at the row's end: a row of 100
      // is trained as 64 and 36. The stop flag is looked at after each chunk.
      trainer.Train(std::min(kProgressEvery, row_end - trainer.examples()));
      if (stop != nullptr && *stop) {
        line.Clear();
        std::fprintf(err, "rtrl-train: interrupted after %lld examples; no file written\n",
                     trainer.examples());
        // Returning here destroys the AtomicFile objects before any Commit, which removes their
        // temporary files.
        return kExitInterrupted;
      }
      if (progress != nullptr) {
        Clock::time_point now = Clock::now();
        if (seconds_between(last_draw, now) >= kRedrawSeconds) {
          line.Draw(trainer.examples(), options.examples, seconds_between(start, now),
                    trainer.stats().lasterr);
          last_draw = now;
        }
      }
    }
    const Clock::time_point now = Clock::now();
    TrainRow row = trainer.TakeRow();
    const double seconds = seconds_between(row_start, now);
    // Filled in here because Trainer does not measure time. The zero test covers a row too short
    // for the clock to register.
    row.per_second = seconds > 0 ? row.row_examples / seconds : 0.0;
    row_start = now;
    // An exact comparison is enough, because equal counts divide to exactly 1.0.
    if (first_perfect < 0 && row.accuracy == 1.0) first_perfect = row.examples;
    rows.push_back(row);
    csv_text += csv_row(row);
    // The progress line goes first, since out and progress may be the same terminal and the row
    // would be printed into it.
    line.Clear();
    std::fputs(table_row(row).c_str(), out);
    std::fflush(out);
  }
  line.Clear();

  const double total_seconds = seconds_between(start, Clock::now());
  // Needs at least one row, so options.examples must be 1 or more, which parse_train_options
  // enforces.
  const TrainRow& last = rows.back();
  std::fprintf(out, "# done: seed %u, %lld examples, %.1f s, %.0f/s; ", options.seed,
               trainer.examples(), total_seconds,
               total_seconds > 0 ? trainer.examples() / total_seconds : 0.0);
  // Still infinite when the run was too short to close a window, and then left out.
  if (std::isfinite(last.smallest)) std::fprintf(out, "smallest window %.6g; ", last.smallest);
  std::fprintf(out, "last accuracy %.4f; ", last.accuracy);
  if (first_perfect >= 0)
    std::fprintf(out, "accuracy 1 first at %lld\n", first_perfect);
  else
    std::fprintf(out, "accuracy 1 never\n");
  std::fflush(out);

  if (csv_file) {
    std::string error = csv_file->Commit(csv_text);
    if (!error.empty()) {
      std::fprintf(err, "rtrl-train: %s\n", error.c_str());
      return kExitFile;
    }
  }
  if (svg_file) {
    std::string error = svg_file->Commit(svg_document(rows, options));
    if (!error.empty()) {
      std::fprintf(err, "rtrl-train: %s\n", error.c_str());
      return kExitFile;
    }
  }
  return kExitOk;
}
