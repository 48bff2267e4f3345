/*
 * Makes the terminal and the pipe before forking, so that both processes inherit them. The
 * destructor closes descriptors only; waiting for pid is left to the owner.
 */
#include "testing/pty_child.h"

#include <unistd.h>

#include <cstdio>

PtyChild::PtyChild(const std::function<void(const Pty& pty, int errors_fd)>& child_main)
    : pty(open_pty()) {
  int pipe_fds[2];
  if (pty.slave < 0 || pipe(pipe_fds) != 0) return;
  started_canonical = canonical_with_echo(pty.slave);
  // Output still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    child_main(pty, pipe_fds[1]);
    _exit(127);  // child_main should not return
  }
  // While the parent held this end, reading errors would never reach end of file.
  close(pipe_fds[1]);
  errors = pipe_fds[0];
}

PtyChild::~PtyChild() {
  if (errors >= 0) close(errors);
  close_pty(&pty);
}
