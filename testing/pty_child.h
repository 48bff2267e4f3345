// A child process on a pseudo-terminal of its own, for the tests of what a
// program does to its terminal.
#pragma once

#include <sys/types.h>

#include <functional>

#include "testing/pty.h"

// Forks a child that runs child_main with the terminal and the writing end
// of a pipe meant for its standard error; child_main must not return
// (_exit ends it). The parent keeps the terminal and the reading end, and
// closes them when the object goes.
struct PtyChild {
  Pty pty;
  int errors = -1;                 // the reading end of the child's standard error
  pid_t pid = -1;                  // -1: no terminal or no pipe could be made
  bool started_canonical = false;  // the terminal's modes before the child ran

  explicit PtyChild(const std::function<void(const Pty& pty, int errors_fd)>& child_main);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
};
