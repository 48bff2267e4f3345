// A resumed sweep's CSV file: its rows back to their seeds at the start,
// each seed's checked then against what its checkpoint records.
#include "train/runs/sweep_seeds.h"

#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "train/files/crc32c.h"
#include "train/output/csv.h"
#include "train/runs/checkpoint.h"

namespace {

// The line of a CSV file that does not hold the rows of whose.
std::string not_continued(const std::string& path, const std::string& whose) {
  return "cannot continue '" + path + "': it does not begin with the rows of " + whose;
}

}  // namespace

std::string CSweepSeeds::StartCsv() {
  if (csv_file_ == nullptr) return std::string();
  if (!resumes_ || !csv_file_->ReplacesAFile()) return csv_file_->Write(csv_header());
  // The file under the name goes on, as a run's (run.cpp's start_csv).
  if (!files_[0].has_record) return no_record_text(options_.csv, files_[0].name);
  if (!files_[0].record_error.empty()) return files_[0].record_error;
  std::string problem;
  continues_ = true;
  const std::string whose =
      "the checkpoints '" + seed_checkpoint_path(options_.resume, options_.seeds.front()) +
      "' to '" + seed_checkpoint_path(options_.resume, options_.seeds.back()) + "'";
  std::FILE* file = std::fopen(options_.csv.c_str(), "re");
  if (file == nullptr) return "cannot read '" + options_.csv + "': " + std::strerror(errno);
  std::map<std::uint32_t, size_t> number_of;
  for (size_t k = 0; k < options_.seeds.size(); ++k) number_of[options_.seeds[k]] = k;
  // Each row goes back to its seed, in the order of the file; the header
  // first, and no row of a seed that the sweep does not train.
  char* line = nullptr;
  size_t capacity = 0;
  bool header = true;
  for (ssize_t n; problem.empty() && (n = ::getline(&line, &capacity, file)) > 0;) {
    const std::string text(line, static_cast<size_t>(n));
    if (header) {
      // A file of before the task and truncation columns goes on without them.
      task_columns_ = text != csv_header_before_tasks();
      if (task_columns_ && text != csv_header()) problem = not_continued(options_.csv, whose);
      header = false;
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long seed = std::strtoul(text.c_str(), &end, 10);
    const auto found = number_of.find(static_cast<std::uint32_t>(seed));
    if (end == text.c_str() || *end != ',' || errno != 0 || found == number_of.end()) {
      problem = not_continued(options_.csv, whose);
      break;
    }
    std::unique_ptr<RowSpill>& rows = results[found->second].csv;
    if (!rows) rows.reset(new RowSpill(spill_directory_));
    problem = rows->Add(text);
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::free(line);
  std::fclose(file);
  if (problem.empty() && failed)
    problem = "cannot read '" + options_.csv + "': " + std::strerror(error);
  if (problem.empty() && header) problem = not_continued(options_.csv, whose);
  // Every seed's rows against its record, before any seed trains: a file
  // that does not hold them is refused with nothing trained or written.
  // Those rows are each seed's last save until it saves again, so that a
  // save of another seed puts them under the name with its own.
  for (size_t k = 0; problem.empty() && k < results.size(); ++k) {
    problem = CheckRows(k);
    results[k].saved_bytes = static_cast<size_t>(files_[k].record.bytes);
  }
  return problem.empty()
             ? csv_file_->Write(task_columns_ ? csv_header() : csv_header_before_tasks())
             : problem;
}

std::string CSweepSeeds::CheckRows(size_t k) {
  const SeedFile& file = files_[k];
  const std::string refused = not_continued(options_.csv, "checkpoint " + file.name);
  if (!file.has_record) return refused;
  if (!file.record_error.empty()) return file.record_error;
  std::unique_ptr<RowSpill>& rows = results[k].csv;
  if (!rows) rows.reset(new RowSpill(spill_directory_));
  const size_t bytes = static_cast<size_t>(file.record.bytes);
  if (rows->Size() < bytes) return refused;
  std::string text;
  const std::string problem = rows->ReadFirst(bytes, &text);
  if (!problem.empty()) return problem;
  return crc32c(text.data(), text.size()) == file.record.checksum ? std::string() : refused;
}
