#include "tests/train/train_support.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "testing/files.h"
#include "train/runs/run.h"
#include "train/runs/summary.h"
#include "train/runs/sweep.h"

// getline gives no empty part after a final separator: "a\nb\n" has two parts, while "a,,b" has
// three, the middle one empty.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

RunResult run(const TrainOptions& options) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult r;
  r.status = run_train(options, out, err, nullptr);
  // Both streams are read before they are closed, because a tmpfile is deleted on closing.
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

TrainOptions short_run(long long examples, long long report, int hidden, std::uint32_t seed) {
  TrainOptions o;
  o.examples = examples;
  o.report = report;
  o.hidden = hidden;
  o.seed = seed;
  o.seed_given = true;
  return o;
}

// The reproducible part of a row: everything but the speed.
std::string row_key(const TrainRow& r) {
  char b[200];
  // %a writes a double in hexadecimal without rounding, so keys differ even where figures differ
  // only in their last bit.
  std::snprintf(b, sizeof b, "%lld %lld %d %a %a %a", r.examples, r.row_examples, r.windows,
                r.mean_window, r.smallest, r.accuracy);
  return b;
}

std::vector<TrainRow> trainer_rows(const TrainOptions& o) {
  Trainer trainer(o);
  std::vector<TrainRow> rows;
  while (trainer.examples() < o.examples) {
    trainer.Train(std::min(o.report, o.examples - trainer.examples()));
    rows.push_back(trainer.TakeRow());
  }
  return rows;
}

RunResult sweep(const TrainOptions& options) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult r;
  r.status = run_sweep(options, out, err, nullptr);
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

// The CSV text without its last column (the speed).
std::string without_speed(const std::string& csv) {
  std::string kept;
  for (const std::string& line : split(csv, '\n')) {
    std::vector<std::string> fields = split(line, ',');
    // Lines without a field at index 5 stay whole.
    if (fields.size() > 5) fields.erase(fields.begin() + 5);
    for (size_t k = 0; k < fields.size(); ++k) kept += (k > 0 ? "," : "") + fields[k];
    kept += "\n";
  }
  return kept;
}

// The lines from the summary header to the closing line.
std::string summary_part(const std::string& out) {
  size_t begin = out.find(summary_header());
  return begin == std::string::npos ? std::string() : out.substr(begin);
}

// Checks that every tag is closed in order; returns the first fault.
std::string tag_fault(const std::string& xml) {
  std::vector<std::string> open;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    size_t close = xml.find('>', at);
    if (close == std::string::npos) return "unclosed '<' at " + std::to_string(at);
    std::string tag = xml.substr(at + 1, close - at - 1);
    if (tag.empty()) return "empty tag";
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) return "stray </" + tag.substr(1) + ">";
      open.pop_back();
    } else if (tag.back() != '/') {
      // The name is kept without its attributes, since the closing tag repeats only the name.
      open.push_back(tag.substr(0, tag.find(' ')));
    }
  }
  return open.empty() ? std::string() : "unclosed <" + open.back() + ">";
}

// The coordinates of every polyline.
std::vector<std::vector<std::pair<double, double>>> polylines(const std::string& svg) {
  std::vector<std::vector<std::pair<double, double>>> lines;
  for (size_t at = svg.find("<polyline"); at != std::string::npos;
       at = svg.find("<polyline", at + 1)) {
    // The 8 skips the attribute's name, equals sign and quote, leaving begin at the first
    // coordinate.
    size_t begin = svg.find("points=\"", at) + 8;
    std::string points = svg.substr(begin, svg.find('"', begin) - begin);
    lines.emplace_back();
    std::istringstream in(points);
    std::string pair;
    while (in >> pair) {
      size_t comma = pair.find(',');
      lines.back().emplace_back(std::stod(pair.substr(0, comma)),
                                std::stod(pair.substr(comma + 1)));
    }
  }
  return lines;
}
