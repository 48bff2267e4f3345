#include "train/runs/curve_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>

#include "train/cli/options.h"
#include "train/core/format.h"
#include "train/runs/curve_fields.h"

const char* const kSettingNotRecorded = "setting not recorded";

namespace {

// A line longer than this is no row of ours; the reader keeps no more.
constexpr size_t kMaxLine = 4096;

// The shortest text that reads back as the same double.
std::string shortest(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

// What the reader keeps while it reads one file.
struct CurveReader::FileState {
  std::string name;  // in messages
  int file = 0;      // its number among the files read
  int part = -1;     // the number of its last header line among all read
  int column[kColumns];
  bool have_header = false, recorded = false;
  size_t width = 0;
  // The setting of the last row, so that a run of rows of one setting
  // looks it up once.
  bool have_setting = false;
  std::string last_setting_fields;
  size_t last_setting = 0;
  std::vector<std::string_view> fields;
  long long number = 0;  // of the line taken last

  // The line's fault, what it quotes of the file shown_text.
  std::string Fault(const std::string& what) const {
    return name + ":" + std::to_string(number) + ": " + shown_text(what);
  }
};

std::string CurveReader::TakeHeader(FileState* f) {
  for (int c = 0; c < kColumns; ++c) {
    const auto at = std::find(f->fields.begin(), f->fields.end(), kColumnNames[c]);
    f->column[c] = at == f->fields.end() ? -1 : static_cast<int>(at - f->fields.begin());
    if (f->column[c] < 0 && c < kFirstSetting)
      return f->Fault(std::string("a header line without the column '") + kColumnNames[c] +
                      "' (not a CSV file of rtrl-train?)");
  }
  f->recorded = false;
  for (int c = kFirstSetting; c < kEndSetting; ++c) f->recorded = f->recorded || f->column[c] >= 0;
  for (const int c : {kPlannedColumn, kTaskColumn, kTruncationColumn})
    if (!f->recorded && f->column[c] >= 0)
      return f->Fault(std::string("a header line with '") + kColumnNames[c] +
                      "' but without the setting columns");
  for (int c = kFirstSetting; c < kEndSetting && f->recorded; ++c)
    if (f->column[c] < 0)
      return f->Fault(std::string("a header line with setting columns but without '") +
                      kColumnNames[c] + "'");
  f->width = f->fields.size();
  f->have_header = true;
  f->part = parts_read_++;
  return std::string();
}

std::string CurveReader::FindSetting(FileState* f, size_t* place) {
  std::string setting_fields;
  if (f->recorded) {
    for (int c = kFirstSetting; c < kEndSetting; ++c)
      setting_fields.append(f->fields[f->column[c]]).push_back(',');
    for (const int c : {kTaskColumn, kTruncationColumn})
      if (f->column[c] >= 0) setting_fields.append(f->fields[f->column[c]]).push_back(',');
  }
  if (!f->have_setting || setting_fields != f->last_setting_fields) {
    std::string name = kSettingNotRecorded;
    RunSetting setting;
    if (f->recorded) {
      const std::string fault = recorded_setting_name(f->fields, f->column, &name, &setting);
      if (!fault.empty()) return f->Fault(fault);
    }
    const auto [at, fresh] = setting_places_.try_emplace(name, settings_.size());
    if (fresh) {
      settings_.emplace_back();
      settings_.back().name = name;
      settings_.back().recorded = f->recorded;
      settings_.back().setting = setting;
    }
    f->last_setting = at->second;
    f->last_setting_fields = setting_fields;
    f->have_setting = true;
  }
  *place = f->last_setting;
  return std::string();
}

long long SettingRuns::MostPlanned() const {
  long long most = 0;
  for (const auto& [seed, run] : runs) most = std::max(most, run.planned);
  return most;
}

std::string SettingRuns::Label() const {
  long long least = 0, most = 0;
  for (const auto& [seed, run] : runs) {
    if (run.planned == 0) continue;
    least = least == 0 ? run.planned : std::min(least, run.planned);
    most = std::max(most, run.planned);
  }
  if (most == 0) return name;
  const std::string examples = count_text(most, "example");
  return (least == most ? examples : std::to_string(least) + " to " + examples) + ", " + name;
}

void CKeptRows::Add(long long examples, std::size_t digest) {
  if (rows_.size() < kKeptRows) {
    rows_.push_back(Row{examples, digest});
    return;
  }
  rows_[start_] = Row{examples, digest};
  start_ = (start_ + 1) % kKeptRows;
}

bool CKeptRows::Find(long long examples, std::size_t* digest) const {
  // The rows ascend from the oldest, at start_, round the ring.
  const std::size_t n = rows_.size();
  std::size_t low = 0, high = n;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (rows_[(start_ + middle) % n].examples < examples) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == n || rows_[(start_ + low) % n].examples != examples) return false;
  *digest = rows_[(start_ + low) % n].digest;
  return true;
}

std::string CurveReader::AddRow(FileState* f, std::uint32_t seed, TrainRow row, size_t place,
                                long long planned, long long report, std::size_t digest) {
  SettingRuns& setting = settings_[place];
  auto [at, fresh] = setting.runs.try_emplace(seed);
  SummarizedRun& run = at->second;
  if (fresh) {
    run.summary = empty_summary(seed);
    run.last_smallest = std::numeric_limits<double>::infinity();
  }
  if (run.part != f->part) {
    run.part = f->part;
    run.part_examples = 0;
  }
  if (row.examples <= run.last_examples) {
    // A repeat of a row of an earlier part, after the rows of the run that
    // this part has given so far; the row read first stands.
    std::size_t kept = 0;
    if (row.examples <= run.part_examples || !run.kept.Find(row.examples, &kept))
      return f->Fault(
          format("seed %u has a row at %lld examples after one at %lld (the same run "
                 "read twice, or its parts out of order?)",
                 seed, row.examples,
                 row.examples <= run.part_examples ? run.part_examples : run.last_examples));
    if (kept != digest)
      return f->Fault(
          format("seed %u has a row at %lld examples unlike the one at %lld read before (a row "
                 "repeated in a later file is the same but for examples_per_second)",
                 seed, row.examples, row.examples));
    run.part_examples = row.examples;
    CountFile(f, &setting);
    return std::string();
  }
  if (row.smallest > run.last_smallest)
    return f->Fault(
        format("the smallest window of seed %u rises above %s (within a run it never rises)", seed,
               shortest(run.last_smallest).c_str()));
  if (planned > 0) {
    // A run resumed for more examples than it was first made for moves
    // its last tenth; the rows seen so far must all lie before it.
    RunEnd plan;
    plan.Plan(planned, report, run.last_examples);
    if (run.planned == 0 || plan.From() != run.end.From()) run.end = plan;
    run.planned = planned;
  }
  run.end.Add(row);
  row.row_examples = row.examples - run.last_examples;
  run.last_examples = row.examples;
  run.part_examples = row.examples;
  run.last_smallest = row.smallest;
  run.kept.Add(row.examples, digest);
  summary_add(&run.summary, row);
  if (keep_curves_) run.curve.Add(accuracy_point(row));
  CountFile(f, &setting);
  return std::string();
}

void CurveReader::CountFile(const FileState* f, SettingRuns* setting) {
  if (setting->last_file == f->file) return;
  setting->last_file = f->file;
  setting->files += 1;
}

std::string CurveReader::Take(std::string_view text, FileState* f) {
  ++f->number;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.empty()) return std::string();
  split_csv_fields(text, &f->fields);
  // A header names a column of ours; a row holds figures.
  bool header = false;
  for (const char* known : kColumnNames)
    header = header || std::find(f->fields.begin(), f->fields.end(), known) != f->fields.end();
  if (header) return TakeHeader(f);
  if (!f->have_header) return f->Fault("a row before the header line");
  if (f->fields.size() != f->width)
    return f->Fault(format("%zu fields where the header names %zu", f->fields.size(), f->width));

  unsigned long long seed = 0;
  if (!csv_whole(f->fields[f->column[kSeedColumn]], 0, 4294967295ULL, &seed))
    return f->Fault("the seed is not a seed");
  TrainRow row;
  const std::string fault = parse_figures(f->fields, f->column, &row);
  if (!fault.empty()) return f->Fault(fault);
  // The planned examples, where recorded, and the report that divides them.
  unsigned long long planned = 0, report = 0;
  if (f->column[kPlannedColumn] >= 0) {
    if (!csv_whole(f->fields[f->column[kPlannedColumn]], 1, kMaxExamples, &planned) ||
        static_cast<long long>(planned) < row.examples)
      return f->Fault("the planned examples '" + std::string(f->fields[f->column[kPlannedColumn]]) +
                      "' are not a count of examples from the row's on");
    if (!csv_whole(f->fields[f->column[kReportColumn]], 1, kMaxExamples, &report))
      return f->Fault("the report '" + std::string(f->fields[f->column[kReportColumn]]) +
                      "' is not a count of examples");
  }
  size_t place = 0;
  const std::string error = FindSetting(f, &place);
  if (!error.empty()) return error;
  // The digest of the fields of every column the reader knows (all but
  // examples_per_second), each column's absence marked.
  digest_text_.clear();
  for (int c = 0; c < kColumns; ++c) {
    if (f->column[c] >= 0) {
      digest_text_.append(f->fields[f->column[c]]);
    } else {
      digest_text_.push_back('\x1f');
    }
    digest_text_.push_back(',');
  }
  return AddRow(f, static_cast<std::uint32_t>(seed), row, place, static_cast<long long>(planned),
                static_cast<long long>(report), std::hash<std::string_view>{}(digest_text_));
}

std::string CurveReader::Read(std::FILE* stream, const std::string& name) {
  FileState f;
  f.name = name;
  f.file = files_read_++;
  std::fill(f.column, f.column + kColumns, -1);
  std::string line;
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
        return name + ":" + std::to_string(f.number + 1) + ": " +
               format("a line longer than %zu bytes (not a CSV file of rtrl-train?)", kMaxLine);
      if (end == std::string_view::npos) {
        line.append(piece);
        break;
      }
      if (!line.empty()) line.append(piece);
      const std::string error = Take(line.empty() ? piece : std::string_view(line), &f);
      if (!error.empty()) return error;
      line.clear();
      chunk.remove_prefix(end + 1);
    }
  }
  if (std::ferror(stream))
    return "cannot read '" + name + "': " + std::strerror(errno ? errno : EIO);
  if (!line.empty()) {
    const std::string error = Take(line, &f);
    if (!error.empty()) return error;
  }
  if (!f.have_header) return name + ": an empty file (not a CSV file of rtrl-train?)";
  return std::string();
}
