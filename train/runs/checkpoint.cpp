#include "train/runs/checkpoint.h"

#include "train/core/format.h"
#include "train/files/crc32c.h"
#include "train/runs/checkpoint_fields.h"

namespace {

template <class V>
void walk_summary(V& v, SeedSummary& s) {
  v.Section("summary");
  v.Integer("first_perfect", s.first_perfect, -1, kMaxExamples);
  v.Double("best_accuracy", s.best_accuracy);
  v.Double("last_accuracy", s.last_accuracy);
  v.Double("last_window", s.last_window);
  v.Integer("last_has_window", s.last_has_window, 0, 1);
  v.Double("smallest", s.smallest);
}

// The columns of the points of a chart and of a curve.
template <class V>
void walk_columns(V& v, std::vector<TrainRow>& rows) {
  v.Column("examples", rows, &TrainRow::examples);
  v.Column("row_examples", rows, &TrainRow::row_examples);
  v.Column("windows", rows, &TrainRow::windows, "the chart's windows are out of bounds");
  v.Column("mean_window", rows, &TrainRow::mean_window);
  v.Column("smallest", rows, &TrainRow::smallest);
  v.Column("accuracy", rows, &TrainRow::accuracy);
  v.Column("per_second", rows, &TrainRow::per_second);
}
template <class V>
void walk_columns(V& v, std::vector<AccuracyPoint>& points) {
  v.Column("examples", points, &AccuracyPoint::examples);
  v.Column("weight", points, &AccuracyPoint::weight);
  v.Column("right", points, &AccuracyPoint::right);
  v.Column("accuracy", points, &AccuracyPoint::accuracy);
}

// The points of a chart or a curve: how they are thinned, then a column
// per member of a point, the whole points and last the pending one (the
// rows of the next point so far).
template <class V, class Point>
void walk_points(V& v, const char* section, size_t most, typename BoundedPoints<Point>::State& s,
                 std::vector<Point>& all) {
  v.Section(section);
  v.Integer("rows_per_point", s.rows_per_point, 1, kMaxCount);
  v.Integer("pending_rows", s.pending_rows, 0, kMaxCount);
  if (v.Points("examples", &all, most) == 0) return;
  walk_columns(v, all);
}

template <class Point>
void save_points(Checkpoint* checkpoint, const char* section, const BoundedPoints<Point>& bounded) {
  typename BoundedPoints<Point>::State state = bounded.Saved();
  std::vector<Point> all = state.points;
  all.push_back(state.pending);
  CFieldWriter writer(checkpoint);
  walk_points(writer, section, 0, state, all);
}

template <class Point>
void split_points(std::vector<Point>& all, typename BoundedPoints<Point>::State* state) {
  state->pending = all.back();
  all.pop_back();
  state->points = std::move(all);
}

template <class V>
void walk_csv(V& v, CsvRecord& r) {
  v.Section("csv");
  v.Integer("bytes", r.bytes, 0, kMaxCount);
  v.Integer("checksum", r.checksum, 0, 0xFFFFFFFFLL);
}

}  // namespace

void CsvRecord::Add(const std::string& text) {
  bytes += static_cast<long long>(text.size());
  checksum = crc32c(text.data(), text.size(), checksum);
}

void add_csv_record(Checkpoint* checkpoint, const CsvRecord& record) {
  CFieldWriter writer(checkpoint);
  CsvRecord r = record;
  walk_csv(writer, r);
}

bool read_csv_record(const Checkpoint& checkpoint, const std::string& name, CsvRecord* record,
                     std::string* error) {
  if (checkpoint.Find("csv") == nullptr) return false;
  CFieldReader reader(checkpoint, name);
  CsvRecord r;
  walk_csv(reader, r);
  if (!reader.error.empty()) {
    *error = reader.error;
    return true;
  }
  reader.Commit();
  *record = r;
  return true;
}

std::string no_record_text(const std::string& csv, const std::string& name) {
  return "cannot continue '" + csv + "': checkpoint " + name +
         " holds no record of the CSV rows it was saved with";
}

Checkpoint make_checkpoint(const RunSetting& setting, const Trainer& trainer,
                           const SeedSummary& summary, const ChartPoints* chart,
                           const SeedCurvePoints* curve) {
  Checkpoint checkpoint;
  add_setting(&checkpoint, setting);
  trainer.SaveTo(&checkpoint);
  CFieldWriter writer(&checkpoint);
  SeedSummary figures = summary;
  walk_summary(writer, figures);
  if (chart != nullptr) save_points(&checkpoint, "chart", *chart);
  if (curve != nullptr) save_points(&checkpoint, "curve", *curve);
  return checkpoint;
}

std::string restore_run(const Checkpoint& checkpoint, const std::string& name, Trainer* trainer,
                        SeedSummary* summary, ChartPoints* chart, SeedCurvePoints* curve) {
  CFieldReader reader(checkpoint, name);
  SeedSummary figures = *summary;
  walk_summary(reader, figures);
  // A run draws its chart from more points than a seed of a sweep keeps:
  // the one cannot go on with the other's.
  if (chart != nullptr && checkpoint.Find("chart") == nullptr &&
      checkpoint.Find("curve") != nullptr)
    reader.Fail(format("it holds seed %u of a sweep: resume it with --seeds %u", figures.seed,
                       figures.seed));
  if (curve != nullptr && checkpoint.Find("curve") == nullptr &&
      checkpoint.Find("chart") != nullptr)
    reader.Fail("it holds a single run: resume it without --seeds");
  ChartPoints::State chart_state;
  SeedCurvePoints::State curve_state;
  std::vector<TrainRow> chart_all;
  std::vector<AccuracyPoint> curve_all;
  // Read into the copies below, which the commit fills before the run's
  // points change.
  if (chart != nullptr)
    walk_points(reader, "chart", ChartPoints::kMaxPoints, chart_state, chart_all);
  if (curve != nullptr) walk_points(reader, "curve", kSeedCurvePoints, curve_state, curve_all);
  if (!reader.error.empty()) return reader.error;
  reader.Commit();  // into the copies above, not yet the run's
  if (chart != nullptr) split_points(chart_all, &chart_state);
  if (curve != nullptr) split_points(curve_all, &curve_state);
  // The points' own bounds, checked before the trainer changes.
  ChartPoints chart_check;
  SeedCurvePoints curve_check;
  if ((chart != nullptr && !chart_check.Restore(chart_state)) ||
      (curve != nullptr && !curve_check.Restore(curve_state)))
    return "checkpoint " + name + ": the points of its chart do not fit together";
  const std::string error = trainer->RestoreFrom(checkpoint);
  if (!error.empty()) return "checkpoint " + name + ": " + error;
  *summary = figures;
  if (chart != nullptr) chart->Restore(chart_state);
  if (curve != nullptr) curve->Restore(curve_state);
  return std::string();
}

// Puts the seed before the extension: out/run.ckpt with seed 7 gives out/run-seed7.ckpt. In
// out.d/run the last dot lies before the base name, so the seed goes at the end, out.d/run-seed7.
// For .ckpt the dot is at the base itself, which gives .ckpt-seed7.
std::string seed_checkpoint_path(const std::string& path, std::uint32_t seed) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A leading dot (".ckpt") names the file; it is not an extension.
  if (dot == std::string::npos || dot <= base) dot = path.size();
  return path.substr(0, dot) + "-seed" + std::to_string(seed) + path.substr(dot);
}
