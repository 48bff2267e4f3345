// What the command line of either program asks for, in one shape, and the
// usage status both programs end with when it makes no sense.
#pragma once

#include <string>

#include "process/exit_status.h"

// A parsed command line: the options when ok, otherwise one line (without the
// program's name or a line end) that names what is wrong.
template <class Options>
struct ParsedArguments {
  bool ok = false;
  Options options;
  std::string error;
};

// What a program writes to standard error for a usage error: the line that
// names the fault, then where to read more.
inline std::string usage_error_text(const char* program, const std::string& error) {
  return std::string(program) + ": " + error + "\nTry '" + program +
         " --help' for more information.\n";
}
