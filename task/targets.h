// The tasks of rtrl-train: what the four target bits of an example are.
// Every task reads the same example stream (make_example's addends, the
// same draws in the same order) into the same inputs; they differ only in
// the sum that the targets code, and in what a task keeps from one example
// into the next, which the network is never shown:
//
//   add    (a + b) mod 16                     nothing kept
//   carry  (a + b + c) mod 16, c the carry    the carry out of the example
//          out of the example before          (1 when a + b + c >= 16)
//   delay  (a' + b') mod 16, a' and b' the    the example's addends
//          addends of the example before
//
// Before the run's first example the state is all 0 (no carry, the pair
// 0 and 0).
#pragma once

#include <string>

#include "task/adder.h"

enum class Task { kAdd, kCarry, kDelay };

struct TaskInfo {
  Task task;
  const char* name;  // --task
  const char* help;  // its words for --help, at most 46 characters
};

constexpr int kTaskCount = 3;
constexpr Task kDefaultTask = Task::kAdd;
constexpr TaskInfo kTasks[kTaskCount] = {
    {Task::kAdd, "add", "(a + b) mod 16 of the example's own pair"},
    {Task::kCarry, "carry", "(a + b + c) mod 16, c the carry of the example before"},
    {Task::kDelay, "delay", "(a + b) mod 16 of the pair of the example before"},
};

const TaskInfo& task_info(Task task);
const char* task_name(Task task);
// The task of that name into *task, or false (and *task untouched).
bool task_from_name(const std::string& name, Task* task);

// What a task keeps from one example into the next: the carry out of the
// example before (carry, 0 or 1) and the addends of the example before
// (delay, 0 to 15 each). add keeps nothing and leaves it all 0.
struct TaskState {
  int carry = 0;
  int a = 0;
  int b = 0;
};

// The target of one example and what decides it: the sum whose low four
// bits the targets code, and the cell of the grids of right answers that
// counts the example (grid: the carry in for carry, 0 otherwise; row and
// column: the example's pair, or the pair before for delay).
struct TaskTarget {
  int sum = 0;
  int grid = 0;
  int row = 0;
  int column = 0;
};

// The grids of right answers that a task counts: two for carry (carry in
// 0 and carry in 1), one for the others.
int task_grids(Task task);

// The target of the example of this pair (its low four bits), the state
// before it in *state, which becomes the state after it.
TaskTarget task_target(Task task, Addends pair, TaskState* state);
