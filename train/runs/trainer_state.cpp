// The trainer's whole state as sections of a checkpoint, written and read
// by one walk over its fields (WalkState).
#include <limits>
#include <string>

#include "network/rnn.h"
#include "train/cli/setting.h"
#include "train/core/format.h"
#include "train/runs/checkpoint_fields.h"
#include "train/runs/trainer.h"

namespace {

constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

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

}  // namespace

// The sections in the order of the file: training (the examples so far,
// the ring's position, the error windows, the row so far), random (the
// example stream's source), copy0 ... (every copy of the ring with all its
// members, with the extents that the network has), rule (what the rule
// carries from example to example, with the extents the rule has), task
// (what a task other than add keeps from the example before: the carry,
// the pair), grid (the right answers per pair that decides the answer, and
// where they began; carry's second grid, of carry in 1, after the first).
template <class V>
void Trainer::WalkState(V& v) {
  C_RNN& network = *network_;
  v.Section("training");
  const long long examples = v.Integer("examples", examples_, 0, kMaxExamples);
  v.Integer("ring_index", network.index, 0, network.n.size - 1);
  // A window sum is a sum of squared errors: 0 or more, finite once a
  // window has closed (the smallest is +inf and the largest -inf before).
  v.Double("window_sum", stats_.sum, 0, kMaxDouble);
  v.Integer("window_count", stats_.counter, 0, kWindow - 1);
  v.Double("last_window", stats_.lasterr, 0, kMaxDouble);
  v.Double("smallest_window", stats_.smallest, 0, kInfinity);
  const double largest = v.Double("largest_window", stats_.largest, -kInfinity, kMaxDouble);
  if (largest < 0 && largest != -kInfinity)
    v.Fail(format("field 'largest_window' of section 'training' is %g (-inf, or 0 to %g)", largest,
                  kMaxDouble));
  const long long row_examples = v.Integer("row_examples", row_examples_, 0, examples);
  v.Integer("row_right", row_right_, 0, row_examples);
  v.Integer("row_windows", row_windows_, 0, row_examples);
  v.Double("row_window_total", row_window_total_, 0, kMaxDouble);

  v.Section("random");
  v.Random("words", "position", "the random source", source_);
  for (int r = 0; r < network.n.size; ++r) {
    v.Section("copy" + std::to_string(r));
    each_member(*network.n[r], [&](const char* name, auto& member) { v.Doubles(name, member); });
  }
  // Arrays as they are, a random source as its words and position.
  v.Section("rule");
  ForEachRuleState([&](const char* name, auto& member) { v.Member(name, member); });

  // add keeps nothing, and its checkpoints are those it had before there
  // were other tasks.
  if (task_ != Task::kAdd) {
    v.Section("task");
    v.Integer("carry", task_state_.carry, 0, 1);
    v.Integer("a", task_state_.a, 0, 15);
    v.Integer("b", task_state_.b, 0, 15);
  }

  v.Section("grid");
  v.Integer("from", sums_from_, -1, kMaxExamples);
  std::vector<long long> seen = v.Counts("seen", sums_[0].seen);
  std::vector<long long> right = v.Counts("right", sums_[0].right);
  if (task_grids(task_) > 1) {
    const std::vector<long long> seen1 = v.Counts("seen_carry_in1", sums_[1].seen);
    const std::vector<long long> right1 = v.Counts("right_carry_in1", sums_[1].right);
    seen.insert(seen.end(), seen1.begin(), seen1.end());
    right.insert(right.end(), right1.begin(), right1.end());
  }
  // Each pair counted at most once an example trained, and all of them
  // together no more than the examples.
  long long total = 0;
  for (size_t c = 0; c < seen.size() && c < right.size(); ++c) {
    if (seen[c] < 0 || right[c] < 0 || right[c] > seen[c] || seen[c] > examples - total)
      return v.Fail("the grid's counts do not fit together");
    total += seen[c];
  }
}

void Trainer::SaveTo(Checkpoint* checkpoint) const {
  C_RNN& network = *network_;
  checkpoint->extents = {static_cast<std::uint32_t>(network.n.size),
                         static_cast<std::uint32_t>(network.n[0]->input.size),
                         static_cast<std::uint32_t>(network.n[0]->hidden.size),
                         static_cast<std::uint32_t>(network.n[0]->output.size)};
  CFieldWriter writer(checkpoint);
  // The writer only reads the members that the walk hands it.
  const_cast<Trainer*>(this)->WalkState(writer);
}

std::string Trainer::RestoreFrom(const Checkpoint& checkpoint) {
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
  // The caller names the file.
  CFieldReader reader(checkpoint, std::string());
  WalkState(reader);
  if (!reader.error.empty()) return reader.error;
  reader.Commit();
  return std::string();
}

void Trainer::ResumeSumsFrom(long long first) {
  const long long saved = sums_from_;
  if (first == saved) return;  // the counts are those of one run to this total
  // Counts that began later than asked, but before now, go on: the grid
  // covers fewer examples, as its caption says.
  if (first < examples_ && saved > first && saved < examples_) return;
  sums_[0] = SumsGrid();
  sums_[1] = SumsGrid();
  sums_from_ = first > examples_ ? first : examples_;
}
