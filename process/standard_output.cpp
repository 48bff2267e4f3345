/*
 * Flushes the text at once, so that a failure hidden by buffering still reaches the exit status.
 */
#include "process/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "process/exit_status.h"

int print_and_report(const char* program, const std::string& text) {
  // Cleared so that a stale value is not reported as the cause.
  errno = 0;
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return kExitOk;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
               std::strerror(errno ? errno : EIO));
  return kExitFile;
}
