// The trainer's rows against a second network trained here, and pinned rows
// of seeded runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arrays/checked_array.h"
#include "network/learning_rules.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "task/targets.h"
#include "testing/any_rule.h"
#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/output/sums_grid.h"
#include "train/runs/trainer.h"

namespace {

TEST(AllBitsRight, ReadsTheFifthStepsCopyAndIgnoresTheStopUnit) {
  const struct {
    double output[5], target[5];
    bool right;
  } cases[] = {
      {{0.6, 0.4, 0.9, 0.1, 0.9}, {0.9, 0.1, 0.9, 0.1, 0.1}, true},
      {{0.6, 0.6, 0.9, 0.1, 0.1}, {0.9, 0.1, 0.9, 0.1, 0.1}, false},
      {{0.6, 0.4, 0.9, 0.5, 0.1}, {0.9, 0.1, 0.9, 0.1, 0.1}, false},  // 0.5 is no side
      {{0.5, 0.4, 0.9, 0.1, 0.1}, {0.9, 0.1, 0.9, 0.1, 0.1}, false},
      {{0.1, 0.1, 0.1, 0.1, 0.1}, {0.1, 0.1, 0.1, 0.1, 0.1}, true},
      {{0.1, 0.1, 0.1, 0.9, 0.1}, {0.1, 0.1, 0.1, 0.1, 0.1}, false},
  };
  seed_random(1);
  C_RNN net(kRing, kInputs, kHidden, kOutputs);
  for (int index : {0, 1}) {
    net.index = index;
    C_RNNLayer& fifth = *net.n[(index + 1) % 2];
    C_RNNLayer& other = *net.n[index];
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE("case " + std::to_string(n++) + " index " + std::to_string(index));
      for (int j = 0; j < 5; ++j) {
        fifth.output[j] = c.output[j];
        fifth.target[j] = c.target[j];
        // The other copy says the opposite: reading it would flip the answer.
        other.output[j] = 1.0 - c.output[j];
        other.target[j] = c.target[j];
      }
      EXPECT_EQ(all_bits_right(net, kOutputs), c.right);
    }
  }
}

// The rows recomputed from a second network trained here with its own window
// bookkeeping, its own decoding of the output bits and its own row cuts; for
// the program's rule at rate 1 through C_RNN::Evaluate, for the others with
// the rule built here, uoro's signs seeded by the run's seed exclusive-or
// 0x9e3779b9; the targets of carry and delay worked out here from the
// pairs drawn, with a carry and a pair before of its own.
TEST(TrainerRows, MatchASecondNetworkTrainedHere) {
  const struct {
    long long examples, report;
    int hidden;
    std::uint32_t seed;
    int ring;
    LearningRule method;
    double rate;
    Task task = Task::kAdd;
  } cases[] = {
      {330, 70, 16, 11, 2, LearningRule::kRtrl, 1.0},  // windows straddle rows; a short last row
      {120, 10, 4, 5, 2, LearningRule::kRtrl, 1.0},    // rows in which no window closes
      {200, 200, 7, 99, 2, LearningRule::kRtrl, 1.0},  // one row
      {100, 1000, 3, 2, 2, LearningRule::kRtrl, 1.0},  // report beyond the run: one short row
      {150, 50, 6, 8, 3, LearningRule::kRtrl, 1.0},    // a longer ring
      {100, 30, 5, 4, 8, LearningRule::kRtrl, 1.0},    // the longest ring
      {150, 50, 6, 8, 3, LearningRule::kRtrl, 0.5},    // the program's rule at another rate
      {200, 60, 9, 3, 2, LearningRule::kBptt, 2.0},
      {200, 60, 9, 3, 2, LearningRule::kSnap1, 0.25},
      {200, 60, 9, 3, 2, LearningRule::kUoro, 0.5},
      {330, 70, 16, 11, 2, LearningRule::kRtrl, 1.0, Task::kCarry},
      {150, 50, 6, 8, 3, LearningRule::kRtrl, 0.5, Task::kDelay},
      {200, 60, 9, 3, 2, LearningRule::kBptt, 2.0, Task::kCarry},
      {200, 60, 9, 3, 2, LearningRule::kSnap1, 0.25, Task::kDelay},
      {200, 60, 9, 3, 2, LearningRule::kUoro, 0.5, Task::kCarry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "examples " << c.examples << " report " << c.report << " hidden " << c.hidden
                 << " seed " << c.seed << " ring " << c.ring << " " << learning_rule_name(c.method)
                 << " at rate " << c.rate << ", task " << task_name(c.task));
    TrainOptions options = short_run(c.examples, c.report, c.hidden, c.seed);
    options.ring = c.ring;
    options.method = c.method;
    options.rate = c.rate;
    options.task = c.task;
    const std::vector<TrainRow> rows = trainer_rows(options);

    // The second network, from the program's random source seeded alike:
    // errors and right answers per example.
    seed_random(c.seed);
    const bool program = c.method == LearningRule::kRtrl && c.rate == 1.0;
    C_RNN net(c.ring, kInputs, c.hidden, kOutputs, program_random_source(),
              sensitivities_for(c.method));
    AnyRule rule(c.method, net, c.rate, c.seed ^ 0x9e3779b9u);
    CVector<double> input(kInputs), target(kOutputs);
    std::vector<double> errors;
    std::vector<bool> right;
    int carry = 0, a_before = 0, b_before = 0;
    for (long long e = 0; e < c.examples; ++e) {
      const Addends pair = make_example(program_random_source(), input, target);
      int sum = pair.a + pair.b;
      if (c.task == Task::kCarry) {
        sum += carry;
        carry = sum >= 16 ? 1 : 0;
      } else if (c.task == Task::kDelay) {
        sum = a_before + b_before;
        a_before = pair.a;
        b_before = pair.b;
      }
      if (c.task != Task::kAdd)
        for (int j = 0; j < kOutputs; ++j) target[j] = (sum >> j) & 1 ? 0.9 : 0.1;
      errors.push_back(program ? net.Evaluate(input, target) : rule.Train(net, input, target));
      const C_RNNLayer& fifth = *net.n[(net.index + c.ring - 1) % c.ring];
      int want = 0, got = 0;
      for (int j = 0; j < kOutputs; ++j) {
        ASSERT_EQ(fifth.target.v[j], target[j]) << "the copy of the fifth step holds the targets";
        want |= (target[j] > 0.5 ? 1 : 0) << j;
        got |= (fifth.output.v[j] > 0.5 ? 1 : 0) << j;
      }
      right.push_back(want == got);
    }

    const long long expected_rows = (c.examples + c.report - 1) / c.report;
    ASSERT_EQ(static_cast<long long>(rows.size()), expected_rows);
    double smallest = std::numeric_limits<double>::infinity();
    long long next_window_end = kWindow;  // 1-based example that closes the next window
    for (long long r = 0; r < expected_rows; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      const long long begin = r * c.report, end = std::min(c.examples, begin + c.report);
      int windows = 0;
      double total = 0.0;
      while (next_window_end <= end) {
        double sum = 0.0;  // in example order, as the window adds them
        for (long long k = next_window_end - kWindow; k < next_window_end; ++k)
          sum = sum + errors[k];
        total = total + sum;
        windows += 1;
        if (sum < smallest) smallest = sum;
        next_window_end += kWindow;
      }
      long long count_right = 0;
      for (long long k = begin; k < end; ++k) count_right += right[k] ? 1 : 0;

      const TrainRow& row = rows[r];
      EXPECT_EQ(row.examples, end);
      EXPECT_EQ(row.row_examples, end - begin);
      EXPECT_EQ(row.windows, windows);
      if (windows > 0) {
        EXPECT_EQ(row.mean_window, total / windows);
      } else {
        EXPECT_TRUE(std::isnan(row.mean_window));
      }
      EXPECT_EQ(row.smallest, smallest);
      EXPECT_EQ(row.accuracy, static_cast<double>(count_right) / (end - begin));
    }
  }
}

// A run repeated with its seed gives the same rows to the last bit; another
// seed gives other rows.
TEST(TrainerRows, SameSeedSameRows) {
  const TrainOptions o = short_run(400, 100, 16, 4242);
  std::vector<std::string> first, second, other;
  for (const TrainRow& r : trainer_rows(o)) first.push_back(row_key(r));
  for (const TrainRow& r : trainer_rows(o)) second.push_back(row_key(r));
  TrainOptions changed = o;
  changed.seed = 4243;
  for (const TrainRow& r : trainer_rows(changed)) other.push_back(row_key(r));
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  // And through the whole run, file included.
  ScratchDir dir;
  TrainOptions with_csv = o;
  with_csv.csv = dir.path + "/a.csv";
  ASSERT_EQ(run(with_csv).status, 0);
  with_csv.csv = dir.path + "/b.csv";
  ASSERT_EQ(run(with_csv).status, 0);
  EXPECT_EQ(without_speed(read_file(dir.path + "/a.csv")),
            without_speed(read_file(dir.path + "/b.csv")));
}

// A row's figures measured once and written in.
struct PinnedRow {
  long long examples;
  int windows;
  double mean_window, smallest, accuracy;
};

// The rows of a run equal, to the bit, the figures written in.
void expect_pinned_rows(const std::vector<TrainRow>& rows, const std::vector<PinnedRow>& pinned) {
  ASSERT_EQ(rows.size(), pinned.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(rows[r].examples, pinned[r].examples);
    EXPECT_EQ(rows[r].windows, pinned[r].windows);
    EXPECT_EQ(rows[r].mean_window, pinned[r].mean_window);
    EXPECT_EQ(rows[r].smallest, pinned[r].smallest);
    EXPECT_EQ(rows[r].accuracy, pinned[r].accuracy);
  }
}

// Rows of seed 1 with a ring of two and of three copies, measured once and
// written in: every build configuration must give these bits.
TEST(TrainerRows, PinnedSeedOneRingsOfTwoAndThree) {
  const struct {
    int ring;
    std::vector<PinnedRow> rows;
  } pinned[] = {
      {2,
       {{500, 20, 14.879337191789128, 13.104480379490532, 0.048},
        {1000, 20, 13.911828324210651, 11.312726445704044, 0.1},
        {1500, 20, 13.466508115959858, 9.540512111920062, 0.114},
        {2000, 20, 14.32290973938938, 9.540512111920062, 0.104}}},
      {3,
       {{500, 20, 14.678238553925326, 11.882931615299043, 0.086},
        {1000, 20, 13.901911907746769, 10.225832784039751, 0.106},
        {1500, 20, 13.395127790841233, 9.8756912536798875, 0.116},
        {2000, 20, 13.540769861152409, 9.8756912536798875, 0.094}}},
  };
  for (const auto& p : pinned) {
    SCOPED_TRACE("ring " + std::to_string(p.ring));
    TrainOptions options = short_run(2000, 500, 16, 1);
    options.ring = p.ring;
    expect_pinned_rows(trainer_rows(options), p.rows);
  }
}

// Rows of seed 1 for every rule at rate 1, measured once and written in:
// every build configuration must give these bits, and each rule's mean
// window falls clearly over the run.
TEST(TrainerRows, PinnedSeedOneEveryRule) {
  const struct {
    LearningRule method;
    std::vector<PinnedRow> rows;
  } pinned[] = {
      {LearningRule::kRtrl,
       {{5000, 200, 13.102677039684174, 7.906356541864832, 0.1246},
        {10000, 200, 12.202547609047695, 7.274421952273466, 0.1616},
        {15000, 200, 9.496368827551779, 5.1072969354502, 0.3038},
        {20000, 200, 7.788592505550624, 2.2867130478013062, 0.4306}}},
      {LearningRule::kBptt,
       {{5000, 200, 13.274326019226365, 9.113538191122574, 0.1148},
        {10000, 200, 11.882236344810929, 7.789559659797269, 0.1732},
        {15000, 200, 8.98572076861959, 5.317139428720574, 0.3334},
        {20000, 200, 7.941029951194597, 2.2726313344949305, 0.4126}}},
      {LearningRule::kSnap1,
       {{5000, 200, 13.659915547521116, 8.765737110385928, 0.0966},
        {10000, 200, 11.9401028826313, 6.409086162370305, 0.1668},
        {15000, 200, 9.559097678263825, 5.144325503395064, 0.297},
        {20000, 200, 8.157378603936392, 2.336877820426487, 0.4108}}},
      {LearningRule::kUoro,
       {{5000, 200, 13.5211789802601, 7.985679387564658, 0.106},
        {10000, 200, 12.059592873467516, 6.911022387074001, 0.1896},
        {15000, 200, 10.956714632574073, 6.911022387074001, 0.26},
        {20000, 200, 11.18550447690906, 6.300830029219387, 0.2518}}},
  };
  for (const auto& p : pinned) {
    SCOPED_TRACE(learning_rule_name(p.method));
    TrainOptions options = short_run(20000, 5000, 16, 1);
    options.method = p.method;
    const std::vector<TrainRow> rows = trainer_rows(options);
    expect_pinned_rows(rows, p.rows);
    if (rows.size() != p.rows.size()) continue;
    // Guessing gives a window sum near 13; each rule ends well below.
    EXPECT_LT(rows.back().mean_window, 0.85 * rows.front().mean_window);
    EXPECT_GT(rows.back().accuracy, 2 * rows.front().accuracy);
  }
}

// Rows of seed 1 of the tasks with memory, for every rule at rate 1,
// measured once and written in: every build configuration must give these
// bits. The examples are add's; the rows are not.
TEST(TrainerRows, PinnedSeedOneCarryAndDelayEveryRule) {
  const struct {
    Task task;
    LearningRule method;
    std::vector<PinnedRow> rows;
  } pinned[] = {
      {Task::kCarry,
       LearningRule::kRtrl,
       {{5000, 200, 14.626338979557651, 10.334748911071994, 0.0616},
        {10000, 200, 14.62811387772991, 9.952979376029285, 0.073},
        {15000, 200, 13.88987206008867, 9.70369471891794, 0.1008},
        {20000, 200, 12.44614097341297, 8.2264756547198, 0.1672}}},
      {Task::kCarry,
       LearningRule::kBptt,
       {{5000, 200, 14.814953724266868, 11.270551831694762, 0.062},
        {10000, 200, 14.87976095314079, 10.579549406485135, 0.0642},
        {15000, 200, 14.628709847274871, 10.414361789979598, 0.0624},
        {20000, 200, 12.786015547039067, 8.173038094633622, 0.1176}}},
      {Task::kCarry,
       LearningRule::kSnap1,
       {{5000, 200, 14.688235041717421, 10.086773613417826, 0.0648},
        {10000, 200, 14.761595461474679, 10.036365418740827, 0.0662},
        {15000, 200, 13.972583063236428, 10.004571982017282, 0.0852},
        {20000, 200, 12.622089547855612, 8.657534763881454, 0.1366}}},
      {Task::kCarry,
       LearningRule::kUoro,
       {{5000, 200, 14.922532777862314, 9.694605383958358, 0.075},
        {10000, 200, 13.872263468352033, 9.694605383958358, 0.0974},
        {15000, 200, 13.55656533461575, 9.311099944496297, 0.137},
        {20000, 200, 12.40587059470026, 8.583248974441585, 0.164}}},
      {Task::kDelay,
       LearningRule::kRtrl,
       {{5000, 200, 14.68175155821065, 10.480718528395904, 0.0594},
        {10000, 200, 14.707571823565354, 10.04981934778736, 0.063},
        {15000, 200, 14.817088332596644, 8.584318044441048, 0.0592},
        {20000, 200, 14.588293688906644, 8.584318044441048, 0.0674}}},
      {Task::kDelay,
       LearningRule::kBptt,
       {{5000, 200, 14.63658138989502, 10.27332648958177, 0.0606},
        {10000, 200, 14.813278665938324, 10.27332648958177, 0.0608},
        {15000, 200, 14.68821121407269, 10.27332648958177, 0.0622},
        {20000, 200, 14.498225758336517, 10.27332648958177, 0.064}}},
      {Task::kDelay,
       LearningRule::kSnap1,
       {{5000, 200, 14.707603678572275, 9.972320092987035, 0.0646},
        {10000, 200, 14.800667895227212, 9.972320092987035, 0.0656},
        {15000, 200, 14.737185657975783, 9.972320092987035, 0.062},
        {20000, 200, 14.47732271505905, 9.972320092987035, 0.0664}}},
      {Task::kDelay,
       LearningRule::kUoro,
       {{5000, 200, 14.755376301411047, 11.140680576423462, 0.0588},
        {10000, 200, 14.806593111396312, 10.693345835191828, 0.0612},
        {15000, 200, 14.729747368964004, 10.216521174149886, 0.0588},
        {20000, 200, 14.59401673964868, 10.216521174149886, 0.0638}}},
  };
  for (const auto& p : pinned) {
    SCOPED_TRACE(std::string(task_name(p.task)) + ", " + learning_rule_name(p.method));
    TrainOptions options = short_run(20000, 5000, 16, 1);
    options.method = p.method;
    options.task = p.task;
    expect_pinned_rows(trainer_rows(options), p.rows);
  }
}

}  // namespace
