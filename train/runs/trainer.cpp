#include "train/runs/trainer.h"

#include <cmath>
#include <limits>

#include "network/example_sequence.h"
#include "network/rnn.h"
#include "train/core/format.h"

bool all_bits_right(C_RNN& network, int bits) {
  // Adding the size before the modulo keeps the index from going below zero: index 0 in a ring of
  // 6 gives copy 5.
  C_RNNLayer& fifth = *network.n[(network.index + network.n.size - 1) % network.n.size];
  for (int j = 0; j < bits; ++j) {
    const double t = fifth.target[j], y = fifth.output[j];
    // The comparisons are negated so that a NaN output counts as wrong as well.
    if (t > 0.5 ? !(y > 0.5) : !(y < 0.5)) return false;
  }
  return true;
}

Trainer::Trainer(const RunSetting& setting)
    : source_(setting.seed), task_(setting.task), input_(kInputs), target_(kOutputs) {
  // The network's initial weights are the first draws of the stream, as in
  // rtrl-adder.
  network_.reset(new C_RNN(setting.ring, kInputs, setting.hidden, kOutputs, source_,
                           sensitivities_for(setting.method)));
  rule_.reset(new ChosenRule(setting.method, *network_, setting.rate, uoro_sign_seed(setting.seed),
                             setting.truncation));
  row_start_ = std::chrono::steady_clock::now();
}

namespace {
RunSetting program_setting(int hidden, std::uint32_t seed, int ring) {
  RunSetting setting;
  setting.hidden = hidden;
  setting.seed = seed;
  setting.ring = ring;
  return setting;
}
}  // namespace

Trainer::Trainer(int hidden, std::uint32_t seed, int ring)
    : Trainer(program_setting(hidden, seed, ring)) {}

Trainer::~Trainer() = default;

void Trainer::Train(long long count) {
  // Visit passes the rule in its concrete type, so it is chosen once per call and not once per
  // example.
  rule_->Visit([&](auto& rule) { TrainWith(rule, count); });
}

TaskTarget Trainer::NextExample() {
  const Addends pair = make_example(source_, input_, target_);
  const TaskTarget task = task_target(task_, pair, &task_state_);
  // The example's own sum is coded already; another task codes its own.
  if (task_ != Task::kAdd) code_target(task.sum, target_);
  return task;
}

template <class Rule>
void Trainer::TrainWith(Rule& rule, long long count) {
  for (long long e = 0; e < count; ++e) {
    const TaskTarget task = NextExample();
    double error = train_example(*network_, rule, input_, target_);
    stats_.Add(error);
    if (stats_.counter == 0) {  // a window closed; its sum is lasterr
      row_windows_ += 1;
      row_window_total_ = row_window_total_ + stats_.lasterr;
    }
    const bool right = all_bits_right(*network_, kOutputs);
    if (right) row_right_ += 1;
    if (sums_from_ >= 0 && examples_ >= sums_from_)
      sums_[task.grid].Count(task.row, task.column, right);
    row_examples_ += 1;
    examples_ += 1;
  }
}

long long Trainer::RunFrozen(long long count, SumsGrid* grids) {
  FrozenRule frozen;
  long long right = 0;
  for (long long e = 0; e < count; ++e) {
    const TaskTarget task = NextExample();
    train_example(*network_, frozen, input_, target_);
    const bool is_right = all_bits_right(*network_, kOutputs);
    if (is_right) right += 1;
    grids[task.grid].Count(task.row, task.column, is_right);
  }
  return right;
}

TrainRow Trainer::TakeRow() {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - row_start_).count();
  // One clock reading ends this row and starts the next, so no time is lost between them.
  row_start_ = now;
  TrainRow row;
  row.examples = examples_;
  row.row_examples = row_examples_;
  row.windows = row_windows_;
  row.mean_window = row_windows_ > 0 ? row_window_total_ / row_windows_
                                     : std::numeric_limits<double>::quiet_NaN();
  row.smallest = stats_.smallest;
  // Without the cast this would be an integer division, and 3 right of 4 would give 0.
  row.accuracy = row_examples_ > 0 ? static_cast<double>(row_right_) / row_examples_ : 0.0;
  row.per_second = seconds > 0 ? row_examples_ / seconds : 0.0;
  // Only the row's own figures restart. stats_ is kept, so a window left open here counts in the
  // row where it closes.
  row_examples_ = 0;
  row_right_ = 0;
  row_windows_ = 0;
  row_window_total_ = 0.0;
  return row;
}

namespace {
// A window figure for a person: "-" when there is none yet (+inf).
std::string window_cell(double value, int width) {
  if (value == std::numeric_limits<double>::infinity()) return format("%*s", width, "-");
  return format("%*.6g", width, value);
}
}  // namespace

std::string table_header() {
  return "#   examples  mean window  smallest window  accuracy  examples/s\n";
}

// The widths 12, 13, 17, 10 and 12 are those of the columns in table_header.
std::string table_row(const TrainRow& row) {
  std::string mean = row.windows > 0 ? format("%13.6g", row.mean_window) : format("%13s", "-");
  return format("%12lld", row.examples) + mean + window_cell(row.smallest, 17) +
         format("%10.4f%12.0f\n", row.accuracy, row.per_second);
}
