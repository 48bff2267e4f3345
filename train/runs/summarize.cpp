#include "train/runs/summarize.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "process/parsed_arguments.h"
#include "train/core/format.h"
#include "train/files/atomic_file.h"
#include "train/files/exit_cleanup.h"
#include "train/output/svg_parts.h"
#include "train/runs/run.h"
#include "train/runs/sweep.h"

const char* const kSettingNotRecorded = "setting not recorded";

namespace {

// A line longer than this is no row of ours; the reader keeps no more.
constexpr size_t kMaxLine = 4096;

// The columns of a header: those every file has, then the setting's.
enum Column {
  kSeedColumn,
  kExamplesColumn,
  kMeanColumn,
  kSmallestColumn,
  kAccuracyColumn,
  kMethodColumn,
  kRateColumn,
  kRingColumn,
  kHiddenColumn,
  kReportColumn,
  kColumns
};
constexpr int kFirstSetting = kMethodColumn;
const char* const kColumnNames[kColumns] = {
    "seed",     "examples", "mean_window_sum", "smallest_window_sum",
    "accuracy", "method",   "learning_rate",   "ring",
    "hidden",   "report"};

void split_fields(std::string_view line, std::vector<std::string_view>* fields) {
  fields->clear();
  for (;;) {
    const size_t comma = line.find(',');
    fields->push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return;
    line.remove_prefix(comma + 1);
  }
}

// A figure as rtrl-train writes it: decimal digits with an optional
// fraction and exponent, no sign, finite. Refuses what strtod alone takes
// (inf, nan, hexadecimal, blanks, a sign) and what overflows (1e999).
bool decimal(std::string_view text, double* value) {
  size_t k = 0, digits = 0;
  const size_t n = text.size();
  auto is_digit = [&](size_t at) { return at < n && text[at] >= '0' && text[at] <= '9'; };
  while (is_digit(k)) ++k, ++digits;
  if (k < n && text[k] == '.') {
    ++k;
    while (is_digit(k)) ++k, ++digits;
  }
  if (digits == 0) return false;
  if (k < n && (text[k] == 'e' || text[k] == 'E')) {
    ++k;
    if (k < n && (text[k] == '+' || text[k] == '-')) ++k;
    if (!is_digit(k)) return false;
    while (is_digit(k)) ++k;
  }
  char copy[64];
  if (k != n || n >= sizeof copy) return false;
  std::memcpy(copy, text.data(), n);
  copy[n] = '\0';
  *value = std::strtod(copy, nullptr);
  return std::isfinite(*value);
}

bool whole(std::string_view text, unsigned long long lo, unsigned long long hi,
           unsigned long long* value) {
  return parse_whole(std::string(text), lo, hi, value);
}

// The shortest text that reads back as the same double.
std::string shortest(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string CurveReader::Read(std::FILE* stream, const std::string& name) {
  const int file = files_read_++;
  int column[kColumns];
  std::fill(column, column + kColumns, -1);
  bool have_header = false, recorded = false;
  size_t width = 0;
  // The setting of the last row, so that a run of rows of one setting
  // looks it up once.
  bool have_setting = false;
  std::string last_setting_fields;
  size_t last_setting = 0;
  std::vector<std::string_view> fields;
  std::string line;
  long long number = 0;

  // Takes one complete line; an error text ends the file.
  auto take = [&](std::string_view text) -> std::string {
    ++number;
    // What it quotes of the file, shown_text.
    auto fault = [&](const std::string& what) {
      return name + ":" + std::to_string(number) + ": " + shown_text(what);
    };
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.empty()) return std::string();
    split_fields(text, &fields);
    // A header names a column of ours; a row holds figures.
    bool header = false;
    for (const char* known : kColumnNames)
      header = header || std::find(fields.begin(), fields.end(), known) != fields.end();
    if (header) {
      for (int c = 0; c < kColumns; ++c) {
        const auto at = std::find(fields.begin(), fields.end(), kColumnNames[c]);
        column[c] = at == fields.end() ? -1 : static_cast<int>(at - fields.begin());
        if (column[c] < 0 && c < kFirstSetting)
          return fault(std::string("a header line without the column '") + kColumnNames[c] +
                       "' (not a CSV file of rtrl-train?)");
      }
      recorded = false;
      for (int c = kFirstSetting; c < kColumns; ++c) recorded = recorded || column[c] >= 0;
      for (int c = kFirstSetting; c < kColumns && recorded; ++c)
        if (column[c] < 0)
          return fault(std::string("a header line with setting columns but without '") +
                       kColumnNames[c] + "'");
      width = fields.size();
      have_header = true;
      return std::string();
    }
    if (!have_header) return fault("a row before the header line");
    if (fields.size() != width)
      return fault(format("%zu fields where the header names %zu", fields.size(), width));

    unsigned long long seed = 0, examples = 0;
    if (!whole(fields[column[kSeedColumn]], 0, 4294967295ULL, &seed))
      return fault("the seed is not a seed");
    if (!whole(fields[column[kExamplesColumn]], 1, kMaxExamples, &examples))
      return fault("the examples are not a count");
    TrainRow row;
    row.examples = static_cast<long long>(examples);
    const std::string_view mean = fields[column[kMeanColumn]];
    row.windows = mean.empty() ? 0 : 1;
    row.mean_window = std::numeric_limits<double>::quiet_NaN();
    if (!mean.empty() && !decimal(mean, &row.mean_window))
      return fault("the mean window '" + std::string(mean) + "' is not a decimal number from 0 up");
    const std::string_view smallest = fields[column[kSmallestColumn]];
    row.smallest = std::numeric_limits<double>::infinity();
    if (!smallest.empty() && !decimal(smallest, &row.smallest))
      return fault("the smallest window '" + std::string(smallest) +
                   "' is not a decimal number from 0 up");
    if (!decimal(fields[column[kAccuracyColumn]], &row.accuracy) || row.accuracy > 1)
      return fault("the accuracy '" + std::string(fields[column[kAccuracyColumn]]) +
                   "' is not a share from 0 to 1");
    if (!mean.empty() && smallest.empty()) return fault("a mean window without a smallest window");

    // The setting: its figures read, so that "1" and "1.0" are one rate.
    std::string setting_fields;
    if (recorded)
      for (int c = kFirstSetting; c < kColumns; ++c)
        setting_fields.append(fields[column[c]]).push_back(',');
    if (!have_setting || setting_fields != last_setting_fields) {
      std::string name = kSettingNotRecorded;
      if (recorded) {
        const std::string method(fields[column[kMethodColumn]]);
        TrainOptions o;
        if (!learning_rule_from_name(method, &o.method))
          return fault("the method '" + method + "' is not a learning rule of rtrl-train");
        const std::string rate(fields[column[kRateColumn]]);
        if (!parse_rate(rate, &o.rate))
          return fault("the learning rate '" + rate + "' is not a rate above 0");
        unsigned long long ring = 0, hidden = 0, report = 0;
        if (!whole(fields[column[kRingColumn]], kMinRing, kMaxRing, &ring))
          return fault("the ring '" + std::string(fields[column[kRingColumn]]) +
                       "' is not a whole number from 2 to 8");
        if (!whole(fields[column[kHiddenColumn]], 1, kMaxHiddenBare, &hidden))
          return fault("the hidden units '" + std::string(fields[column[kHiddenColumn]]) +
                       "' are not a count of them");
        if (!whole(fields[column[kReportColumn]], 1, kMaxExamples, &report))
          return fault("the report '" + std::string(fields[column[kReportColumn]]) +
                       "' is not a count of examples");
        o.ring = static_cast<int>(ring);
        // A run names its setting so ("16 hidden units, rtrl at rate 1, a
        // row every 10000 examples"); the rate read back, "1.0" is "1".
        name = count_text(static_cast<long long>(hidden), "hidden unit") + setting_text(o) + ", " +
               row_every_text(static_cast<long long>(report));
      }
      size_t at = 0;
      while (at < settings_.size() && settings_[at].name != name) ++at;
      if (at == settings_.size()) {
        settings_.emplace_back();
        settings_.back().name = name;
      }
      last_setting = at;
      last_setting_fields = setting_fields;
      have_setting = true;
    }
    SettingRuns& setting = settings_[last_setting];

    const std::uint32_t key = static_cast<std::uint32_t>(seed);
    auto [place, fresh] = setting.runs.try_emplace(key);
    SummarizedRun& run = place->second;
    if (fresh) {
      run.summary = empty_summary(key);
      run.last_smallest = std::numeric_limits<double>::infinity();
    }
    if (row.examples <= run.last_examples)
      return fault(
          format("seed %u has a row at %lld examples after one at %lld (the same run "
                 "read twice, or its parts out of order?)",
                 key, row.examples, run.last_examples));
    if (row.smallest > run.last_smallest)
      return fault(
          format("the smallest window of seed %u rises above %s (within a run it never rises)", key,
                 shortest(run.last_smallest).c_str()));
    row.row_examples = row.examples - run.last_examples;
    run.last_examples = row.examples;
    run.last_smallest = row.smallest;
    summary_add(&run.summary, row);
    if (keep_curves_) run.curve.Add(accuracy_point(row));
    if (setting.last_file != file) {
      setting.last_file = file;
      setting.files += 1;
    }
    return std::string();
  };

  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
    std::string_view chunk(buffer, got);
    for (;;) {
      const size_t end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      // A line that runs on past the buffer waits in line, up to kMaxLine;
      // past that it is reported at once, without waiting for an end that
      // a device such as /dev/zero never gives.
      if (line.size() + piece.size() > kMaxLine)
        return name + ":" + std::to_string(number + 1) + ": " +
               format("a line longer than %zu bytes (not a CSV file of rtrl-train?)", kMaxLine);
      if (end == std::string_view::npos) {
        line.append(piece);
        break;
      }
      if (!line.empty()) line.append(piece);
      const std::string error = take(line.empty() ? piece : std::string_view(line));
      if (!error.empty()) return error;
      line.clear();
      chunk.remove_prefix(end + 1);
    }
  }
  if (std::ferror(stream))
    return "cannot read '" + name + "': " + std::strerror(errno ? errno : EIO);
  if (!line.empty()) {
    const std::string error = take(line);
    if (!error.empty()) return error;
  }
  if (!have_header) return name + ": an empty file (not a CSV file of rtrl-train?)";
  return std::string();
}

namespace {
// The seeds of a setting, ascending, and their summaries.
void seeds_of(const SettingRuns& setting, std::vector<std::uint32_t>* numbers,
              std::vector<SeedSummary>* summaries) {
  for (const auto& [seed, run] : setting.runs) {
    numbers->push_back(seed);
    summaries->push_back(run.summary);
  }
}

std::vector<SeedCurve> curves_of(const SettingRuns& setting) {
  std::vector<SeedCurve> curves;
  for (const auto& [seed, run] : setting.runs) curves.emplace_back(seed, run.curve.Points());
  return curves;
}

std::string comparison_header() {
  return "#   seeds  reached 1  median first at 1  median last accuracy  setting\n";
}

std::string comparison_row(const SweepFigures& f, const std::string& name) {
  return format("%9d%11d%19s%22.4f  %s\n", f.seeds, f.reached,
                first_median_text(f.first_median).c_str(), f.last_median, name.c_str());
}

}  // namespace

int run_summarize(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* in) {
  const ExitCleanupJob job("summarizing");
  // An output that is also an input would overwrite it, whatever its name:
  // a usage error before anything is read or written.
  if (overwritten_input(options.files, options, out, err, in)) return kExitUsage;

  RunOutputs outputs;
  const int opened = open_outputs(options, out, err, &outputs);
  if (opened != kExitOk) return opened;
  CurveReader reader(!options.svg.empty());
  for (const std::string& path : options.files) {
    const bool standard_input = path == "-";
    const std::string name = standard_input ? "standard input" : path;
    std::FILE* f = standard_input ? in : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      std::fprintf(err, "rtrl-train: cannot read '%s': %s\n", name.c_str(), std::strerror(errno));
      return kExitFile;
    }
    errno = 0;
    const std::string error = reader.Read(f, name);
    if (!standard_input) std::fclose(f);
    if (!error.empty()) return report_failure(err, error);
  }
  if (reader.empty()) {
    std::fprintf(err, "rtrl-train: no rows in the files named\n");
    return kExitFile;
  }

  const std::vector<SettingRuns>& settings = reader.settings();
  const std::string files = count_text(static_cast<long long>(options.files.size()), "file");
  std::string text, title;
  std::vector<std::string> panels;
  for (const SettingRuns& setting : settings) {
    std::vector<std::uint32_t> numbers;
    std::vector<SeedSummary> summaries;
    seeds_of(setting, &numbers, &summaries);
    const std::string seeds = count_text(static_cast<long long>(numbers.size()), "seed");
    if (settings.size() == 1) {
      text += "# summary of " + seeds + " (" + seed_list_text(numbers) + ") from " + files + "; " +
              setting.name + "\n";
      title = "rtrl-train --summarize: " + seeds + " from " + files + "; " + setting.name;
    } else {
      if (text.empty())
        text = "# summary of " + count_text(static_cast<long long>(settings.size()), "setting") +
               " from " + files + "\n";
      text += "# " + setting.name + ": " + seeds + " (" + seed_list_text(numbers) + ") from " +
              count_text(setting.files, "file") + "\n";
      title = "rtrl-train --summarize: " + setting.name + ": " + seeds + " from " +
              count_text(setting.files, "file");
    }
    text += summary_table(summaries);
    if (!options.svg.empty()) panels.push_back(svg_sweep_document(curves_of(setting), title));
  }
  if (settings.size() > 1) {
    text += "# the settings side by side\n" + comparison_header();
    for (const SettingRuns& setting : settings) {
      std::vector<std::uint32_t> numbers;
      std::vector<SeedSummary> summaries;
      seeds_of(setting, &numbers, &summaries);
      text += comparison_row(sweep_figures(summaries), setting.name);
    }
  }
  std::fputs(text.c_str(), outputs.table);
  const std::string written = stream_error(outputs.table, outputs.table_name);
  if (!written.empty()) return report_failure(err, written);

  if (outputs.svg) {
    std::string svg = panels.front();
    for (size_t k = 1; k < panels.size(); ++k) svg = stacked_svg(svg, panels[k]);
    const std::string error = outputs.svg->Commit(svg);
    if (!error.empty()) return report_failure(err, error);
  }
  return kExitOk;
}
