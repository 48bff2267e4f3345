// The options of a program's command line, written once in a table that the
// parser, the help text and the tests read, and the GNU-style parser over it
// (getopt_long): "--name value" or "--name=value", any unambiguous prefix of
// a name ("--exam 10"), "--" ending the options, operands anywhere.
//
// Adding an option is one entry in the program's table plus its handling.
#pragma once

#include <string>
#include <vector>

struct OptionSpec {
  int id;             // what the program's handling switches on
  const char* name;   // the long name, without "--"
  const char* value;  // the value's name in the help ("N", "FILE"); nullptr: takes none
  const char* help;   // the help text, lines joined by '\n', without the name
};

// One option as given on the command line, in order.
struct GivenOption {
  const OptionSpec* option;
  std::string value;  // empty for an option that takes none
};

// The options given and the operands (the arguments that are no option, and
// every argument after "--"), or when !ok one line naming the fault.
struct OptionScan {
  bool ok = false;
  std::vector<GivenOption> given;
  std::vector<std::string> operands;
  std::string error;
};

// Reads args (the arguments after the program's name) against the table.
// Faults: "unknown option '--x'", "option '--x' is ambiguous (--a, --b)",
// "option '--x' needs a value", "option '--x' takes no value".
OptionScan scan_options(const std::vector<std::string>& args, const std::vector<OptionSpec>& table);

// The table's lines of a help text: "  --name VALUE" padded to `column`,
// then the help; its further lines indented to the same column.
std::string options_help(const std::vector<OptionSpec>& table, int column);
