#include "train/runs/curve_fields.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "train/cli/options.h"
#include "train/core/format.h"

void split_csv_fields(std::string_view line, std::vector<std::string_view>* fields) {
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
bool csv_decimal(std::string_view text, double* value) {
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

bool csv_whole(std::string_view text, unsigned long long lo, unsigned long long hi,
               unsigned long long* value) {
  return parse_whole(std::string(text), lo, hi, value);
}

// A row's figures, or the fault that stops it.
std::string parse_figures(const std::vector<std::string_view>& fields, const int* column,
                          TrainRow* row) {
  unsigned long long examples = 0;
  if (!csv_whole(fields[column[kExamplesColumn]], 1, kMaxExamples, &examples))
    return "the examples are not a count";
  row->examples = static_cast<long long>(examples);
  const std::string_view mean = fields[column[kMeanColumn]];
  row->windows = mean.empty() ? 0 : 1;
  row->mean_window = std::numeric_limits<double>::quiet_NaN();
  if (!mean.empty() && !csv_decimal(mean, &row->mean_window))
    return "the mean window '" + std::string(mean) + "' is not a decimal number from 0 up";
  const std::string_view smallest = fields[column[kSmallestColumn]];
  row->smallest = std::numeric_limits<double>::infinity();
  if (!smallest.empty() && !csv_decimal(smallest, &row->smallest))
    return "the smallest window '" + std::string(smallest) + "' is not a decimal number from 0 up";
  if (!csv_decimal(fields[column[kAccuracyColumn]], &row->accuracy) || row->accuracy > 1)
    return "the accuracy '" + std::string(fields[column[kAccuracyColumn]]) +
           "' is not a share from 0 to 1";
  if (!mean.empty() && smallest.empty()) return "a mean window without a smallest window";
  return std::string();
}

// The name of a recorded setting, as a run names it ("16 hidden units,
// rtrl at rate 1, a row every 10000 examples"), its figures read so that
// the rate "1.0" is "1"; or the fault that stops it.
std::string recorded_setting_name(const std::vector<std::string_view>& fields, const int* column,
                                  std::string* name, RunSetting* setting) {
  const std::string method(fields[column[kMethodColumn]]);
  TrainOptions o;
  if (!learning_rule_from_name(method, &o.method))
    return "the method '" + method + "' is not a learning rule of rtrl-train";
  const std::string rate(fields[column[kRateColumn]]);
  if (!parse_rate(rate, &o.rate)) return "the learning rate '" + rate + "' is not a rate above 0";
  unsigned long long ring = 0, hidden = 0, report = 0;
  if (!csv_whole(fields[column[kRingColumn]], kMinRing, kMaxRing, &ring))
    return "the ring '" + std::string(fields[column[kRingColumn]]) +
           "' is not a whole number from 2 to 8";
  if (!csv_whole(fields[column[kHiddenColumn]], 1, kMaxHiddenBare, &hidden))
    return "the hidden units '" + std::string(fields[column[kHiddenColumn]]) +
           "' are not a count of them";
  if (!csv_whole(fields[column[kReportColumn]], 1, kMaxExamples, &report))
    return "the report '" + std::string(fields[column[kReportColumn]]) +
           "' is not a count of examples";
  if (column[kTaskColumn] >= 0) {
    const std::string task(fields[column[kTaskColumn]]);
    if (!task_from_name(task, &o.task)) return "the task '" + task + "' is not one of rtrl-train";
  }
  unsigned long long truncation = 1;
  if (column[kTruncationColumn] >= 0 &&
      !csv_whole(fields[column[kTruncationColumn]], 1, kMaxTruncation, &truncation))
    return "the truncation '" + std::string(fields[column[kTruncationColumn]]) +
           "' is not a whole number from 1 to " + std::to_string(kMaxTruncation);
  o.truncation = static_cast<int>(truncation);
  o.ring = static_cast<int>(ring);
  o.hidden = static_cast<int>(hidden);
  o.report = static_cast<long long>(report);
  *setting = o;
  *name = count_text(static_cast<long long>(hidden), "hidden unit") + setting_text(o) + ", " +
          row_every_text(static_cast<long long>(report));
  return std::string();
}
