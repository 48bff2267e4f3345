#include "task/targets.h"

#include "arrays/check.h"

const TaskInfo& task_info(Task task) {
  const int t = static_cast<int>(task);
  RTRL_CHECK(t >= 0 && t < kTaskCount);
  return kTasks[t];
}

const char* task_name(Task task) { return task_info(task).name; }

bool task_from_name(const std::string& name, Task* task) {
  for (const TaskInfo& info : kTasks)
    if (name == info.name) {
      *task = info.task;
      return true;
    }
  return false;
}

int task_grids(Task task) { return task == Task::kCarry ? 2 : 1; }

TaskTarget task_target(Task task, Addends pair, TaskState* state) {
  const int a = pair.a & 15, b = pair.b & 15;
  TaskTarget target;
  switch (task) {
    case Task::kAdd:
      target.sum = (a + b) & 15;
      target.row = a;
      target.column = b;
      break;
    case Task::kCarry: {
      const int total = a + b + state->carry;
      target.sum = total & 15;
      target.grid = state->carry;
      target.row = a;
      target.column = b;
      state->carry = total >= 16 ? 1 : 0;
      break;
    }
    case Task::kDelay:
      target.sum = (state->a + state->b) & 15;
      target.row = state->a;
      target.column = state->b;
      state->a = a;
      state->b = b;
      break;
  }
  return target;
}
