#include "train/runs/summarize.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "train/files/atomic_file.h"
#include "train/output/format.h"
#include "train/output/sweep_chart.h"
#include "train/runs/run.h"
#include "train/runs/summary.h"
#include "train/runs/sweep.h"

namespace {

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t begin = 0;
  for (;;) {
    size_t comma = line.find(',', begin);
    fields.push_back(
        line.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    if (comma == std::string::npos) return fields;
    begin = comma + 1;
  }
}

bool real(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

}  // namespace

std::string settings_text(const std::vector<std::string>& settings) {
  if (settings.size() == 1) return settings[0];
  std::string text = "settings differ: ";
  for (size_t k = 0; k < settings.size(); ++k) text += (k > 0 ? "; " : "") + settings[k];
  return text;
}

std::string read_curve_csv(const std::string& text, const std::string& name,
                           std::vector<SeedRows>* seeds, std::vector<std::string>* settings) {
  // Columns of the current header: seed, examples, mean, smallest, accuracy,
  // then those of the setting, which a file of six columns lacks.
  int column[5] = {-1, -1, -1, -1, -1};
  const char* const kNames[5] = {"seed", "examples", "mean_window_sum", "smallest_window_sum",
                                 "accuracy"};
  int setting_column[5] = {-1, -1, -1, -1, -1};
  const char* const kSettingNames[5] = {"method", "learning_rate", "ring", "hidden", "report"};
  bool recorded = false;
  bool have_header = false;
  size_t width = 0;
  size_t begin = 0;
  for (long long number = 1; begin < text.size(); ++number) {
    size_t end = text.find('\n', begin);
    std::string line =
        text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    begin = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    auto fault = [&](const std::string& what) {
      return name + ":" + std::to_string(number) + ": " + what;
    };
    const std::vector<std::string> fields = split_fields(line);
    // A header names a column of ours; a row holds figures.
    bool header = false;
    for (const char* known : kNames)
      header = header || std::find(fields.begin(), fields.end(), known) != fields.end();
    if (header) {
      for (int c = 0; c < 5; ++c) {
        auto at = std::find(fields.begin(), fields.end(), kNames[c]);
        if (at == fields.end())
          return fault(std::string("a header line without the column '") + kNames[c] +
                       "' (not a CSV file of rtrl-train?)");
        column[c] = static_cast<int>(at - fields.begin());
      }
      recorded = true;
      for (int c = 0; c < 5; ++c) {
        auto at = std::find(fields.begin(), fields.end(), kSettingNames[c]);
        setting_column[c] = at == fields.end() ? -1 : static_cast<int>(at - fields.begin());
        recorded = recorded && at != fields.end();
      }
      width = fields.size();
      have_header = true;
      continue;
    }
    if (!have_header) return fault("a row before the header line");
    if (fields.size() != width)
      return fault(format("%zu fields where the header names %zu", fields.size(), width));

    unsigned long long seed = 0, examples = 0;
    if (!parse_whole(fields[column[0]], 0, 4294967295ULL, &seed))
      return fault("the seed is not a seed");
    if (!parse_whole(fields[column[1]], 1, kMaxExamples, &examples))
      return fault("the examples are not a count");
    TrainRow row;
    row.examples = static_cast<long long>(examples);
    const std::string& mean = fields[column[2]];
    row.windows = mean.empty() ? 0 : 1;
    row.mean_window = std::numeric_limits<double>::quiet_NaN();
    if (!mean.empty() && !real(mean, &row.mean_window))
      return fault("the mean window is not a number");
    const std::string& smallest = fields[column[3]];
    row.smallest = std::numeric_limits<double>::infinity();
    if (!smallest.empty() && !real(smallest, &row.smallest))
      return fault("the smallest window is not a number");
    if (!real(fields[column[4]], &row.accuracy) || !(row.accuracy >= 0 && row.accuracy <= 1))
      return fault("the accuracy is not a share from 0 to 1");

    std::string setting = "setting not recorded";
    if (recorded) {
      LearningRule method;
      double rate = 0.0;
      unsigned long long ring = 0, hidden = 0, report = 0;
      if (!learning_rule_from_name(fields[setting_column[0]], &method) ||
          !parse_rate(fields[setting_column[1]], &rate) ||
          !parse_whole(fields[setting_column[2]], kMinRing, kMaxRing, &ring) ||
          !parse_whole(fields[setting_column[3]], 1, kMaxHiddenBare, &hidden) ||
          !parse_whole(fields[setting_column[4]], 1, kMaxExamples, &report))
        return fault("the method, learning rate, ring, hidden units or report is not a setting");
      TrainOptions o;
      o.method = method;
      o.rate = rate;
      o.ring = static_cast<int>(ring);
      setting = format("%llu hidden units", hidden) + setting_text(o) +
                format(", a row every %llu examples", report);
    }
    if (std::find(settings->begin(), settings->end(), setting) == settings->end())
      settings->push_back(setting);

    const std::uint32_t key = static_cast<std::uint32_t>(seed);
    auto at = std::lower_bound(seeds->begin(), seeds->end(), key,
                               [](const SeedRows& s, std::uint32_t k) { return s.first < k; });
    if (at == seeds->end() || at->first != key) at = seeds->insert(at, SeedRows(key, {}));
    std::vector<TrainRow>& rows = at->second;
    const long long before = rows.empty() ? 0 : rows.back().examples;
    if (row.examples <= before)
      return fault(
          format("seed %u has a row at %lld examples after one at %lld (the same seed "
                 "read twice?)",
                 key, row.examples, before));
    row.row_examples = row.examples - before;
    rows.push_back(row);
  }
  return std::string();
}

int run_summarize(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* in) {
  RunOutputs outputs;
  const int opened = open_outputs(options, out, err, &outputs);
  if (opened != kExitOk) return opened;
  const std::unique_ptr<AtomicFile>& svg_file = outputs.svg;
  std::vector<SeedRows> seeds;
  std::vector<std::string> settings;
  for (const std::string& path : options.files) {
    const bool standard_input = path == "-";
    const std::string name = standard_input ? "standard input" : path;
    std::FILE* f = standard_input ? in : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      std::fprintf(err, "rtrl-train: cannot read '%s': %s\n", name.c_str(), std::strerror(errno));
      return kExitFile;
    }
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(f) != 0;
    const int error_number = errno;
    if (!standard_input) std::fclose(f);
    if (failed) {
      std::fprintf(err, "rtrl-train: cannot read '%s': %s\n", name.c_str(),
                   std::strerror(error_number));
      return kExitFile;
    }
    std::string error = read_curve_csv(text, name, &seeds, &settings);
    if (!error.empty()) {
      return report_failure(err, error);
    }
  }
  if (seeds.empty()) {
    std::fprintf(err, "rtrl-train: no rows in the files named\n");
    return kExitFile;
  }

  std::vector<SeedSummary> summaries;
  std::vector<std::uint32_t> numbers;
  std::vector<SeedCurve> curves;
  for (const SeedRows& seed : seeds) {
    summaries.push_back(summarize_rows(seed.first, seed.second));
    numbers.push_back(seed.first);
    curves.emplace_back(seed.first, curve_of(seed.second));
  }
  const std::string setting = settings_text(settings);
  std::fprintf(outputs.table, "# summary of %zu seeds (%s) from %zu file%s; %s\n", seeds.size(),
               seed_list_text(numbers).c_str(), options.files.size(),
               options.files.size() == 1 ? "" : "s", setting.c_str());
  std::fputs(summary_table(summaries).c_str(), outputs.table);
  const std::string written = stream_error(outputs.table, outputs.table_name);
  if (!written.empty()) return report_failure(err, written);

  if (svg_file) {
    std::string error = svg_file->Commit(
        svg_sweep_document(curves, format("rtrl-train --summarize: %zu seeds from %zu files; %s",
                                          seeds.size(), options.files.size(), setting.c_str())));
    if (!error.empty()) {
      return report_failure(err, error);
    }
  }
  return kExitOk;
}
