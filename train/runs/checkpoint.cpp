#include "train/runs/checkpoint.h"

#include <cmath>
#include <limits>

#include "network/random_source.h"
#include "network/rnn.h"
#include "train/core/format.h"

namespace {

std::vector<double> values_of(CVector<double>& v) {
  std::vector<double> values;
  for (int i = 0; i < v.size; ++i) values.push_back(v[i]);
  return values;
}
std::vector<double> values_of(CMatrix& m) {
  std::vector<double> values;
  for (int i = 0; i < m.size1; ++i)
    for (int j = 0; j < m.size2; ++j) values.push_back(m[i][j]);
  return values;
}
std::vector<double> values_of(CTensor3& t) {
  std::vector<double> values;
  for (int i = 0; i < t.size1; ++i)
    for (int j = 0; j < t.size2; ++j)
      for (int k = 0; k < t.size3; ++k) values.push_back(t[i][j][k]);
  return values;
}
std::vector<std::uint32_t> extents_of(const CVector<double>& v) {
  return {static_cast<std::uint32_t>(v.size)};
}
std::vector<std::uint32_t> extents_of(const CMatrix& m) {
  return {static_cast<std::uint32_t>(m.size1), static_cast<std::uint32_t>(m.size2)};
}
std::vector<std::uint32_t> extents_of(const CTensor3& t) {
  return {static_cast<std::uint32_t>(t.size1), static_cast<std::uint32_t>(t.size2),
          static_cast<std::uint32_t>(t.size3)};
}
void set_values(CVector<double>& v, const std::vector<double>& values) {
  size_t x = 0;
  for (int i = 0; i < v.size; ++i) v[i] = values[x++];
}
void set_values(CMatrix& m, const std::vector<double>& values) {
  size_t x = 0;
  for (int i = 0; i < m.size1; ++i)
    for (int j = 0; j < m.size2; ++j) m[i][j] = values[x++];
}
void set_values(CTensor3& t, const std::vector<double>& values) {
  size_t x = 0;
  for (int i = 0; i < t.size1; ++i)
    for (int j = 0; j < t.size2; ++j)
      for (int k = 0; k < t.size3; ++k) t[i][j][k] = values[x++];
}

// Calls f(name, member) for the thirteen members of a copy, in the order
// of their declaration.
template <class F>
void each_member(C_RNNLayer& L, F&& f) {
  f("input", L.input);
  f("hidden", L.hidden);
  f("output", L.output);
  f("target", L.target);
  f("hidden_bias", L.hidden_bias);
  f("input_hidden", L.input_hidden);
  f("hidden_hidden", L.hidden_hidden);
  f("output_bias", L.output_bias);
  f("input_output", L.input_output);
  f("hidden_output", L.hidden_output);
  f("bias_history", L.bias_history);
  f("input_history", L.input_history);
  f("hidden_history", L.hidden_history);
}

std::string copy_name(int r) { return "copy" + std::to_string(r); }

std::string extents_text(const std::vector<std::uint32_t>& extents) {
  if (extents.empty()) return "a scalar";
  std::string text;
  for (std::uint32_t e : extents) text += (text.empty() ? "" : " x ") + std::to_string(e);
  return text;
}

// Looks up the fields of a checkpoint; the first thing that is missing or
// does not fit becomes error, and every later look-up fails.
class Fields {
 public:
  Fields(const Checkpoint& checkpoint, const std::string& name)
      : checkpoint_(checkpoint), name_(name) {}

  const CheckpointField* Get(const std::string& section, const std::string& field, FieldType type,
                             const std::vector<std::uint32_t>& extents) {
    if (!error.empty()) return nullptr;
    const CheckpointSection* s = checkpoint_.Find(section);
    if (s == nullptr) {
      Fail("there is no section '" + section + "'");
      return nullptr;
    }
    const CheckpointField* f = s->Find(field);
    if (f == nullptr) {
      Fail("section '" + section + "' has no field '" + field + "'");
      return nullptr;
    }
    static const char* const kTypes[] = {"", "doubles", "integers", "a text"};
    if (f->type != type) {
      Fail("field '" + field + "' of section '" + section + "' holds " +
           kTypes[static_cast<int>(f->type)] + ", not " + kTypes[static_cast<int>(type)]);
      return nullptr;
    }
    if (type != FieldType::kText && f->extents != extents) {
      Fail("the extents do not fit: field '" + field + "' of section '" + section + "' is " +
           extents_text(f->extents) + ", not " + extents_text(extents));
      return nullptr;
    }
    return f;
  }
  // A whole number from lo to hi.
  bool Integer(const std::string& section, const std::string& field, long long lo, long long hi,
               long long* value) {
    const CheckpointField* f = Get(section, field, FieldType::kInteger, {});
    if (f == nullptr) return false;
    if (f->integers[0] < lo || f->integers[0] > hi) {
      Fail(format("field '%s' of section '%s' is %lld (%lld to %lld)", field.c_str(),
                  section.c_str(), static_cast<long long>(f->integers[0]), lo, hi));
      return false;
    }
    *value = f->integers[0];
    return true;
  }
  bool Double(const std::string& section, const std::string& field, double* value) {
    const CheckpointField* f = Get(section, field, FieldType::kDouble, {});
    if (f == nullptr) return false;
    *value = f->doubles[0];
    return true;
  }
  // A random source's state from the fields words (its 624 words, each of
  // 32 bits) and position of section; which names the source in a message.
  bool RandomState(const std::string& section, const std::string& words,
                   const std::string& position, const std::string& which,
                   RandomSource::State* state) {
    const CheckpointField* w = Get(section, words, FieldType::kInteger, {RandomSource::kWords});
    long long at = 0;
    if (!Integer(section, position, 0, RandomSource::kWords, &at)) return false;
    for (int i = 0; i < RandomSource::kWords; ++i) {
      if (w->integers[i] < 0 || w->integers[i] > 0xFFFFFFFFLL) {
        Fail("a word of " + which + " is out of bounds");
        return false;
      }
      state->words[i] = static_cast<std::uint32_t>(w->integers[i]);
    }
    state->position = static_cast<std::uint32_t>(at);
    return true;
  }
  // The first thing that is wrong, after "checkpoint <name>: " (after
  // nothing when the name is empty).
  void Fail(const std::string& what) {
    if (error.empty()) error = (name_.empty() ? "" : "checkpoint " + name_ + ": ") + what;
  }

  std::string error;

 private:
  const Checkpoint& checkpoint_;
  const std::string& name_;
};

constexpr long long kMaxCount = std::numeric_limits<long long>::max();

// A random source as the fields words and position of a section.
void save_random_source(CheckpointSection* s, const std::string& words, const std::string& position,
                        const RandomSource& source) {
  const RandomSource::State state = source.Saved();
  s->AddIntegers(words, {RandomSource::kWords},
                 std::vector<std::int64_t>(state.words, state.words + RandomSource::kWords));
  s->AddInteger(position, state.position);
}

// A member of a rule's state, or of a copy, into its section.
template <class Array>
void save_state(CheckpointSection* s, const std::string& name, Array& member) {
  s->AddDoubles(name, extents_of(member), values_of(member));
}
void save_state(CheckpointSection* s, const std::string& name, RandomSource& source) {
  save_random_source(s, name + "_words", name + "_position", source);
}

// A rule's state read back: Check looks up every member's fields (the
// arrays with the member's extents), Put then copies them, in the same
// order, once all fit.
class RuleState {
 public:
  explicit RuleState(Fields& fields) : fields_(fields) {}
  template <class Array>
  void Check(const std::string& name, Array& member) {
    found_.push_back(fields_.Get("rule", name, FieldType::kDouble, extents_of(member)));
  }
  void Check(const std::string& name, RandomSource&) {
    RandomSource::State state;
    if (fields_.RandomState("rule", name + "_words", name + "_position",
                            "the random source '" + name + "'", &state))
      sources_.push_back(state);
  }
  template <class Array>
  void Put(Array& member) {
    set_values(member, found_[next_++]->doubles);
  }
  void Put(RandomSource& source) { source.Restore(sources_[next_source_++]); }

 private:
  Fields& fields_;
  std::vector<const CheckpointField*> found_;
  std::vector<RandomSource::State> sources_;
  size_t next_ = 0, next_source_ = 0;
};

// The points of a chart or of a curve, field by field.
void save_points(CheckpointSection* s, const ChartPoints::State& state) {
  std::vector<std::int64_t> examples, row_examples, windows;
  std::vector<double> mean_window, smallest, accuracy, per_second;
  std::vector<TrainRow> rows = state.points;
  rows.push_back(state.pending);  // the last: the rows of the next point so far
  for (const TrainRow& r : rows) {
    examples.push_back(r.examples);
    row_examples.push_back(r.row_examples);
    windows.push_back(r.windows);
    mean_window.push_back(r.mean_window);
    smallest.push_back(r.smallest);
    accuracy.push_back(r.accuracy);
    per_second.push_back(r.per_second);
  }
  const std::uint32_t n = static_cast<std::uint32_t>(rows.size());
  s->AddInteger("rows_per_point", state.rows_per_point);
  s->AddInteger("pending_rows", state.pending_rows);
  s->AddIntegers("examples", {n}, examples);
  s->AddIntegers("row_examples", {n}, row_examples);
  s->AddIntegers("windows", {n}, windows);
  s->AddDoubles("mean_window", {n}, mean_window);
  s->AddDoubles("smallest", {n}, smallest);
  s->AddDoubles("accuracy", {n}, accuracy);
  s->AddDoubles("per_second", {n}, per_second);
}

void save_points(CheckpointSection* s, const SeedCurvePoints::State& state) {
  std::vector<std::int64_t> examples, weight;
  std::vector<double> right, accuracy;
  std::vector<AccuracyPoint> points = state.points;
  points.push_back(state.pending);
  for (const AccuracyPoint& p : points) {
    examples.push_back(p.examples);
    weight.push_back(p.weight);
    right.push_back(p.right);
    accuracy.push_back(p.accuracy);
  }
  const std::uint32_t n = static_cast<std::uint32_t>(points.size());
  s->AddInteger("rows_per_point", state.rows_per_point);
  s->AddInteger("pending_rows", state.pending_rows);
  s->AddIntegers("examples", {n}, examples);
  s->AddIntegers("weight", {n}, weight);
  s->AddDoubles("right", {n}, right);
  s->AddDoubles("accuracy", {n}, accuracy);
}

// The number of points of a saved chart or curve (the pending one
// included), or 0 with fields.error set.
std::uint32_t point_count(const Checkpoint& checkpoint, Fields& fields, const char* section,
                          size_t most) {
  const CheckpointSection* s = checkpoint.Find(section);
  const CheckpointField* examples = s != nullptr ? s->Find("examples") : nullptr;
  if (examples == nullptr || examples->extents.size() != 1) {
    fields.Get(section, "examples", FieldType::kInteger, {0});  // says what is missing
    if (fields.error.empty()) fields.Fail(std::string("section '") + section + "' has no points");
    return 0;
  }
  const std::uint32_t n = examples->extents[0];
  if (n < 1 || n > most) {
    fields.Fail(
        format("the extents do not fit: section '%s' has %u points (1 to %zu)", section, n, most));
    return 0;
  }
  return n;
}

bool read_points(const Checkpoint& checkpoint, Fields& fields, ChartPoints::State* state) {
  const std::uint32_t n = point_count(checkpoint, fields, "chart", ChartPoints::kMaxPoints);
  if (n == 0) return false;
  long long rows_per_point = 0, pending_rows = 0;
  fields.Integer("chart", "rows_per_point", 1, kMaxCount, &rows_per_point);
  fields.Integer("chart", "pending_rows", 0, kMaxCount, &pending_rows);
  const CheckpointField* examples = fields.Get("chart", "examples", FieldType::kInteger, {n});
  const CheckpointField* row_examples =
      fields.Get("chart", "row_examples", FieldType::kInteger, {n});
  const CheckpointField* windows = fields.Get("chart", "windows", FieldType::kInteger, {n});
  const CheckpointField* mean_window = fields.Get("chart", "mean_window", FieldType::kDouble, {n});
  const CheckpointField* smallest = fields.Get("chart", "smallest", FieldType::kDouble, {n});
  const CheckpointField* accuracy = fields.Get("chart", "accuracy", FieldType::kDouble, {n});
  const CheckpointField* per_second = fields.Get("chart", "per_second", FieldType::kDouble, {n});
  if (!fields.error.empty()) return false;
  state->points.clear();
  for (std::uint32_t k = 0; k < n; ++k) {
    TrainRow r;
    r.examples = examples->integers[k];
    r.row_examples = row_examples->integers[k];
    if (windows->integers[k] < 0 || windows->integers[k] > std::numeric_limits<int>::max()) {
      fields.Fail("the chart's windows are out of bounds");
      return false;
    }
    r.windows = static_cast<int>(windows->integers[k]);
    r.mean_window = mean_window->doubles[k];
    r.smallest = smallest->doubles[k];
    r.accuracy = accuracy->doubles[k];
    r.per_second = per_second->doubles[k];
    if (k + 1 < n)
      state->points.push_back(r);
    else
      state->pending = r;
  }
  state->rows_per_point = rows_per_point;
  state->pending_rows = pending_rows;
  return true;
}

bool read_points(const Checkpoint& checkpoint, Fields& fields, SeedCurvePoints::State* state) {
  const std::uint32_t n = point_count(checkpoint, fields, "curve", kSeedCurvePoints);
  if (n == 0) return false;
  long long rows_per_point = 0, pending_rows = 0;
  fields.Integer("curve", "rows_per_point", 1, kMaxCount, &rows_per_point);
  fields.Integer("curve", "pending_rows", 0, kMaxCount, &pending_rows);
  const CheckpointField* examples = fields.Get("curve", "examples", FieldType::kInteger, {n});
  const CheckpointField* weight = fields.Get("curve", "weight", FieldType::kInteger, {n});
  const CheckpointField* right = fields.Get("curve", "right", FieldType::kDouble, {n});
  const CheckpointField* accuracy = fields.Get("curve", "accuracy", FieldType::kDouble, {n});
  if (!fields.error.empty()) return false;
  state->points.clear();
  for (std::uint32_t k = 0; k < n; ++k) {
    AccuracyPoint p{examples->integers[k], weight->integers[k], right->doubles[k],
                    accuracy->doubles[k]};
    if (k + 1 < n)
      state->points.push_back(p);
    else
      state->pending = p;
  }
  state->rows_per_point = rows_per_point;
  state->pending_rows = pending_rows;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- trainer

void Trainer::SaveTo(Checkpoint* checkpoint) const {
  C_RNN& network = *network_;
  checkpoint->extents = {static_cast<std::uint32_t>(network.n.size),
                         static_cast<std::uint32_t>(network.n[0]->input.size),
                         static_cast<std::uint32_t>(network.n[0]->hidden.size),
                         static_cast<std::uint32_t>(network.n[0]->output.size)};
  CheckpointSection training("training");
  training.AddInteger("examples", examples_);
  training.AddInteger("ring_index", network.index);
  training.AddDouble("window_sum", stats_.sum);
  training.AddInteger("window_count", stats_.counter);
  training.AddDouble("last_window", stats_.lasterr);
  training.AddDouble("smallest_window", stats_.smallest);
  training.AddDouble("largest_window", stats_.largest);
  training.AddInteger("row_examples", row_examples_);
  training.AddInteger("row_right", row_right_);
  training.AddInteger("row_windows", row_windows_);
  training.AddDouble("row_window_total", row_window_total_);
  checkpoint->sections.push_back(training);

  CheckpointSection random("random");
  save_random_source(&random, "words", "position", source_);
  checkpoint->sections.push_back(random);

  for (int r = 0; r < network.n.size; ++r) {
    CheckpointSection copy(copy_name(r));
    each_member(*network.n[r],
                [&](const char* name, auto& member) { save_state(&copy, name, member); });
    checkpoint->sections.push_back(std::move(copy));
  }

  // What the rule carries: arrays as they are, a random source as its words
  // and position.
  CheckpointSection rule("rule");
  ForEachRuleState([&](const char* name, auto& member) { save_state(&rule, name, member); });
  checkpoint->sections.push_back(rule);

  CheckpointSection grid("grid");
  grid.AddInteger("from", sums_from_);
  std::vector<std::int64_t> seen, right;
  for (int a = 0; a < SumsGrid::kSide; ++a)
    for (int b = 0; b < SumsGrid::kSide; ++b) {
      seen.push_back(sums_.seen[a][b]);
      right.push_back(sums_.right[a][b]);
    }
  const std::uint32_t side = SumsGrid::kSide;
  grid.AddIntegers("seen", {side, side}, seen);
  grid.AddIntegers("right", {side, side}, right);
  checkpoint->sections.push_back(grid);
}

std::string Trainer::RestoreFrom(const Checkpoint& checkpoint) {
  // The caller names the file.
  const std::string name;
  C_RNN& network = *network_;
  const CheckpointExtents& x = checkpoint.extents;
  const int R = network.n.size;
  const C_RNNLayer& first = *network.n[0];
  if (x.ring != static_cast<std::uint32_t>(R) ||
      x.inputs != static_cast<std::uint32_t>(first.input.size) ||
      x.hidden != static_cast<std::uint32_t>(first.hidden.size) ||
      x.outputs != static_cast<std::uint32_t>(first.output.size))
    return format(
        "the extents do not fit: ring %u, %u inputs, %u hidden units, %u outputs in "
        "the file, ring %d, %d inputs, %d hidden units, %d outputs in its setting",
        x.ring, x.inputs, x.hidden, x.outputs, R, first.input.size, first.hidden.size,
        first.output.size);

  Fields fields(checkpoint, name);
  long long examples = 0, ring_index = 0, window_count = 0, row_examples = 0, row_right = 0,
            row_windows = 0, from = 0;
  double window_sum = 0, last_window = 0, smallest = 0, largest = 0, row_window_total = 0;
  fields.Integer("training", "examples", 0, kMaxExamples, &examples);
  fields.Integer("training", "ring_index", 0, R - 1, &ring_index);
  fields.Double("training", "window_sum", &window_sum);
  fields.Integer("training", "window_count", 0, kWindow - 1, &window_count);
  fields.Double("training", "last_window", &last_window);
  fields.Double("training", "smallest_window", &smallest);
  fields.Double("training", "largest_window", &largest);
  fields.Integer("training", "row_examples", 0, examples, &row_examples);
  fields.Integer("training", "row_right", 0, row_examples, &row_right);
  fields.Integer("training", "row_windows", 0, row_examples, &row_windows);
  fields.Double("training", "row_window_total", &row_window_total);
  RandomSource::State state;
  fields.RandomState("random", "words", "position", "the random source", &state);
  // Every member of every copy, with the extents that the network has.
  std::vector<const CheckpointField*> members;
  for (int r = 0; r < R; ++r)
    each_member(*network.n[r], [&](const char* member, auto& m) {
      members.push_back(fields.Get(copy_name(r), member, FieldType::kDouble, extents_of(m)));
    });
  // The rule's state, each member with the extents the rule has.
  RuleState rule_state(fields);
  ForEachRuleState([&](const char* member, auto& m) { rule_state.Check(member, m); });
  const std::uint32_t side = SumsGrid::kSide;
  fields.Integer("grid", "from", -1, kMaxExamples, &from);
  const CheckpointField* seen = fields.Get("grid", "seen", FieldType::kInteger, {side, side});
  const CheckpointField* right = fields.Get("grid", "right", FieldType::kInteger, {side, side});
  if (fields.error.empty()) {
    for (std::uint32_t c = 0; c < side * side; ++c)
      if (seen->integers[c] < 0 || right->integers[c] < 0 || right->integers[c] > seen->integers[c])
        fields.Fail("the grid's counts do not fit together");
  }
  if (!fields.error.empty()) return fields.error;

  // All fits: put it back.
  examples_ = examples;
  network.index = static_cast<int>(ring_index);
  stats_.sum = window_sum;
  stats_.counter = static_cast<int>(window_count);
  stats_.lasterr = last_window;
  stats_.smallest = smallest;
  stats_.largest = largest;
  row_examples_ = row_examples;
  row_right_ = row_right;
  row_windows_ = static_cast<int>(row_windows);
  row_window_total_ = row_window_total;
  source_.Restore(state);
  size_t m = 0;
  for (int r = 0; r < R; ++r)
    each_member(*network.n[r],
                [&](const char*, auto& member) { set_values(member, members[m++]->doubles); });
  ForEachRuleState([&](const char*, auto& m) { rule_state.Put(m); });
  sums_from_ = from;
  for (int a = 0; a < SumsGrid::kSide; ++a)
    for (int b = 0; b < SumsGrid::kSide; ++b) {
      sums_.seen[a][b] = seen->integers[a * side + b];
      sums_.right[a][b] = right->integers[a * side + b];
    }
  return std::string();
}

void Trainer::ResumeSumsFrom(long long first) {
  const long long saved = sums_from_;
  if (first == saved) return;  // the counts are those of one run to this total
  // Counts that began later than asked, but before now, go on: the grid
  // covers fewer examples, as its caption says.
  if (first < examples_ && saved > first && saved < examples_) return;
  sums_ = SumsGrid();
  sums_from_ = first > examples_ ? first : examples_;
}

// ---------------------------------------------------------------- run

Checkpoint make_checkpoint(const TrainOptions& options, std::uint32_t seed, const Trainer& trainer,
                           const SeedSummary& summary, const ChartPoints* chart,
                           const SeedCurvePoints* curve) {
  Checkpoint checkpoint;
  CheckpointSection setting("setting");
  setting.AddText("method", learning_rule_name(options.method));
  setting.AddInteger("seed", seed);
  setting.AddInteger("hidden", options.hidden);
  setting.AddInteger("ring", options.ring);
  setting.AddInteger("report", options.report);
  setting.AddDouble("learning_rate", options.rate);
  setting.AddInteger("examples", options.examples);
  checkpoint.sections.push_back(setting);
  trainer.SaveTo(&checkpoint);

  CheckpointSection figures("summary");
  figures.AddInteger("first_perfect", summary.first_perfect);
  figures.AddDouble("best_accuracy", summary.best_accuracy);
  figures.AddDouble("last_accuracy", summary.last_accuracy);
  figures.AddDouble("last_window", summary.last_window);
  figures.AddInteger("last_has_window", summary.last_has_window ? 1 : 0);
  figures.AddDouble("smallest", summary.smallest);
  checkpoint.sections.push_back(figures);
  if (chart != nullptr) {
    CheckpointSection points("chart");
    save_points(&points, chart->Saved());
    checkpoint.sections.push_back(points);
  }
  if (curve != nullptr) {
    CheckpointSection points("curve");
    save_points(&points, curve->Saved());
    checkpoint.sections.push_back(points);
  }
  return checkpoint;
}

std::string read_setting(const Checkpoint& checkpoint, const std::string& name,
                         SavedSetting* setting) {
  Fields fields(checkpoint, name);
  const CheckpointField* method = fields.Get("setting", "method", FieldType::kText, {});
  LearningRule rule = kDefaultLearningRule;
  if (method != nullptr && !learning_rule_from_name(method->text, &rule))
    fields.Fail("the method '" + shown_text(method->text) +
                "' is not one that this rtrl-train runs");
  long long seed = 0, hidden = 0, ring = 0, report = 0, examples = 0, trained = 0;
  double rate = 0;
  fields.Integer("setting", "seed", 0, 4294967295LL, &seed);
  // The bounds of the command line: the rule's own of the hidden units, and
  // a ring above two for a rule that takes one (the registry's).
  const LearningRuleInfo& info = learning_rule_info(rule);
  fields.Integer("setting", "hidden", 1, info.max_hidden, &hidden);
  fields.Integer("setting", "ring", kMinRing, info.long_ring ? kMaxRing : kRing, &ring);
  fields.Integer("setting", "report", 1, kMaxExamples, &report);
  fields.Integer("setting", "examples", 1, kMaxExamples, &examples);
  fields.Double("setting", "learning_rate", &rate);
  if (fields.error.empty() && !(rate > 0 && rate <= kMaxRate))
    fields.Fail(format("the learning rate %g is not one from above 0 to %g", rate, kMaxRate));
  fields.Integer("training", "examples", 0, examples, &trained);
  if (!fields.error.empty()) return fields.error;
  setting->method = rule;
  setting->rate = rate;
  setting->seed = static_cast<std::uint32_t>(seed);
  setting->hidden = static_cast<int>(hidden);
  setting->ring = static_cast<int>(ring);
  setting->report = report;
  setting->examples = examples;
  setting->trained = trained;
  return std::string();
}

std::string merge_setting(const SavedSetting& setting, const std::string& name,
                          TrainOptions* options) {
  auto named = [&](const char* option) {
    for (const std::string& n : options->named)
      if (n == option) return true;
    return false;
  };
  auto contradicts = [&](const char* option, long long given, long long saved) {
    return format("--%s %lld contradicts checkpoint %s, made with %lld", option, given,
                  name.c_str(), saved);
  };
  if (options->seeds.empty()) {
    if (named("seed") && options->seed != setting.seed)
      return contradicts("seed", options->seed, setting.seed);
    options->seed = setting.seed;
    options->seed_given = true;
  } else if (options->seed != setting.seed) {
    return format("checkpoint %s is of seed %u, not %u", name.c_str(), setting.seed, options->seed);
  }
  const struct {
    const char* option;
    long long given, saved;
  } checks[] = {
      {"hidden", options->hidden, setting.hidden},
      {"ring", options->ring, setting.ring},
      {"report", options->report, setting.report},
  };
  for (const auto& c : checks)
    if (named(c.option) && c.given != c.saved) return contradicts(c.option, c.given, c.saved);
  if (named("method") && options->method != setting.method)
    return format("--method %s contradicts checkpoint %s, made with %s",
                  learning_rule_name(options->method), name.c_str(),
                  learning_rule_name(setting.method));
  if (named("rate") && options->rate != setting.rate)
    return format("--rate %s contradicts checkpoint %s, made with %s",
                  rate_text(options->rate).c_str(), name.c_str(), rate_text(setting.rate).c_str());
  options->method = setting.method;
  options->rate = setting.rate;
  options->hidden = setting.hidden;
  options->ring = setting.ring;
  options->report = setting.report;
  if (!named("examples")) options->examples = setting.examples;
  if (options->examples < setting.trained)
    return format(
        "--examples %lld is less than the %lld examples of checkpoint %s (--examples "
        "counts the total)",
        options->examples, setting.trained, name.c_str());
  if (options->save_every > 0 && options->save_every % options->report != 0)
    return format("--save-every %lld is not a multiple of --report %lld", options->save_every,
                  options->report);
  return std::string();
}

std::string restore_run(const Checkpoint& checkpoint, const std::string& name, Trainer* trainer,
                        SeedSummary* summary, ChartPoints* chart, SeedCurvePoints* curve) {
  Fields fields(checkpoint, name);
  SeedSummary figures = *summary;
  long long first_perfect = 0, has_window = 0;
  fields.Integer("summary", "first_perfect", -1, kMaxExamples, &first_perfect);
  fields.Double("summary", "best_accuracy", &figures.best_accuracy);
  fields.Double("summary", "last_accuracy", &figures.last_accuracy);
  fields.Double("summary", "last_window", &figures.last_window);
  fields.Integer("summary", "last_has_window", 0, 1, &has_window);
  fields.Double("summary", "smallest", &figures.smallest);
  // A run draws its chart from more points than a seed of a sweep keeps:
  // the one cannot go on with the other's.
  if (chart != nullptr && checkpoint.Find("chart") == nullptr &&
      checkpoint.Find("curve") != nullptr)
    fields.Fail(format("it holds seed %u of a sweep: resume it with --seeds %u", figures.seed,
                       figures.seed));
  if (curve != nullptr && checkpoint.Find("curve") == nullptr &&
      checkpoint.Find("chart") != nullptr)
    fields.Fail("it holds a single run: resume it without --seeds");
  ChartPoints::State chart_state;
  SeedCurvePoints::State curve_state;
  if (chart != nullptr) read_points(checkpoint, fields, &chart_state);
  if (curve != nullptr) read_points(checkpoint, fields, &curve_state);
  if (!fields.error.empty()) return fields.error;
  // The points' own bounds, checked before the trainer changes.
  ChartPoints chart_check;
  SeedCurvePoints curve_check;
  if ((chart != nullptr && !chart_check.Restore(chart_state)) ||
      (curve != nullptr && !curve_check.Restore(curve_state)))
    return "checkpoint " + name + ": the points of its chart do not fit together";
  const std::string error = trainer->RestoreFrom(checkpoint);
  if (!error.empty()) return "checkpoint " + name + ": " + error;
  figures.first_perfect = first_perfect;
  figures.last_has_window = has_window != 0;
  *summary = figures;
  if (chart != nullptr) chart->Restore(chart_state);
  if (curve != nullptr) curve->Restore(curve_state);
  return std::string();
}

std::string seed_checkpoint_path(const std::string& path, std::uint32_t seed) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A leading dot (".ckpt") names the file; it is not an extension.
  if (dot == std::string::npos || dot <= base) dot = path.size();
  return path.substr(0, dot) + "-seed" + std::to_string(seed) + path.substr(dot);
}
