#include "train/output/csv.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "train/core/format.h"

namespace {
// A window figure for the CSV file: exact, or empty when there is none.
// The shortest text that reads back as the same double; +inf (no window
// yet) as an empty field.
std::string csv_number(double value) {
  if (value == std::numeric_limits<double>::infinity()) return std::string();
  if (std::isnan(value)) return "nan";
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}
}  // namespace

std::string csv_header_before_tasks() {
  return "seed,examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second,"
         "method,learning_rate,ring,hidden,report,planned_examples\n";
}

std::string csv_header() {
  std::string header = csv_header_before_tasks();
  return header.insert(header.size() - 1, ",task,truncation");
}

std::string csv_setting(const RunSetting& setting, bool task_columns) {
  return std::string(learning_rule_name(setting.method)) + "," + rate_text(setting.rate) +
         format(",%d,%d,%lld,%lld", setting.ring, setting.hidden, setting.report,
                setting.examples) +
         (task_columns ? format(",%s,%d", task_name(setting.task), setting.truncation)
                       : std::string());
}

std::string csv_row(std::uint32_t seed, const TrainRow& row, const std::string& setting) {
  return format("%u,%lld,", seed, row.examples) +
         (row.windows > 0 ? csv_number(row.mean_window) : "") + "," + csv_number(row.smallest) +
         "," + csv_number(row.accuracy) + "," + csv_number(row.per_second) + "," + setting + "\n";
}
