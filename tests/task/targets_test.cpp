// The targets of each task, short streams worked by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "task/targets.h"

namespace {

// One example of a stream: its pair, and what the task makes of it.
struct Step {
  int a, b;
  int sum, grid, row, column;
};

// Each stream from the run's first example; the state after each step is
// the one the next step starts from.
TEST(TaskTargets, ShortStreamsWorkedByHand) {
  const struct {
    const char* name;
    Task task;
    std::vector<Step> steps;
  } cases[] = {
      {"add: each example's own sum, mod 16",
       Task::kAdd,
       {{3, 4, 7, 0, 3, 4}, {15, 1, 0, 0, 15, 1}, {15, 15, 14, 0, 15, 15}, {0, 0, 0, 0, 0, 0}}},
      // The first example has no carry in; 9 + 7 = 16 carries 1, which
      // ripples through 15 + 0 twice (15 + 0 + 1 = 16), then 0 + 0 + 1 = 1
      // carries none.
      {"carry: a carry that ripples",
       Task::kCarry,
       {{9, 7, 0, 0, 9, 7},
        {15, 0, 0, 1, 15, 0},
        {15, 0, 0, 1, 15, 0},
        {0, 0, 1, 1, 0, 0},
        {2, 3, 5, 0, 2, 3}}},
      // 15 + 15 = 30 carries 1 and gives 14; 14 + 1 + 1 = 16 gives 0 and
      // carries again; 8 + 8 + 1 = 17 gives 1 and carries; 1 + 2 + 1 = 4.
      {"carry: sums above 16 with a carry in",
       Task::kCarry,
       {{15, 15, 14, 0, 15, 15}, {14, 1, 0, 1, 14, 1}, {8, 8, 1, 1, 8, 8}, {1, 2, 4, 1, 1, 2}}},
      {"carry: the first example's own sum, none carried",
       Task::kCarry,
       {{1, 2, 3, 0, 1, 2}, {4, 5, 9, 0, 4, 5}}},
      // The first example's target is that of the pair 0 and 0; each later
      // one is the sum of the pair before, and counted by it.
      {"delay: the pair before",
       Task::kDelay,
       {{3, 4, 0, 0, 0, 0}, {15, 1, 7, 0, 3, 4}, {9, 9, 0, 0, 15, 1}, {0, 0, 2, 0, 9, 9}}},
  };
  for (const auto& c : cases) {
    TaskState state;
    for (size_t k = 0; k < c.steps.size(); ++k) {
      const Step& s = c.steps[k];
      SCOPED_TRACE(std::string(c.name) + ", example " + std::to_string(k + 1));
      const TaskTarget t = task_target(c.task, Addends{s.a, s.b}, &state);
      EXPECT_EQ(t.sum, s.sum);
      EXPECT_EQ(t.grid, s.grid);
      EXPECT_EQ(t.row, s.row);
      EXPECT_EQ(t.column, s.column);
      EXPECT_LT(t.grid, task_grids(c.task));
    }
  }
}

TEST(TaskTargets, NamesAndGrids) {
  const struct {
    Task task;
    const char* name;
    int grids;
  } cases[] = {{Task::kAdd, "add", 1}, {Task::kCarry, "carry", 2}, {Task::kDelay, "delay", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(task_name(c.task), c.name);
    Task read = Task::kAdd == c.task ? Task::kDelay : Task::kAdd;
    EXPECT_TRUE(task_from_name(c.name, &read));
    EXPECT_EQ(read, c.task);
    EXPECT_EQ(task_grids(c.task), c.grids);
  }
  Task untouched = Task::kCarry;
  for (const char* bad : {"", "Add", "sum", "carry "}) {
    EXPECT_FALSE(task_from_name(bad, &untouched)) << bad;
    EXPECT_EQ(untouched, Task::kCarry);
  }
  EXPECT_EQ(kTasks[0].task, kDefaultTask) << "the default is first, as --help lists it";
}

}  // namespace
