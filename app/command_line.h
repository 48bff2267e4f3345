// The command line of rtrl-adder. The program takes no arguments; --help and
// --version (or a prefix of either) answer on standard output without
// touching the terminal, and anything else is a usage error.
#pragma once

#include <string>
#include <vector>

#include "process/option_table.h"
#include "process/parsed_arguments.h"

struct AdderOptions {
  bool help = false;     // print usage_text()
  bool version = false;  // print version_text()
};

using CommandLine = ParsedArguments<AdderOptions>;

// The one line on standard error, with kExitDumbTerminal, when standard
// output is a terminal that cannot move the cursor (TERM=dumb).
constexpr const char kDumbTerminalText[] =
    "rtrl-adder: this terminal (TERM=dumb) cannot move the cursor; run it in one that can\n";

// The options, as the parser, the help text and the tests read them.
const std::vector<OptionSpec>& adder_option_table();

// The arguments after the program's name in, what to do out.
CommandLine parse_command_line(const std::vector<std::string>& args);

// What --help prints: what the program is, its keys and exit statuses.
std::string usage_text();

// What --version prints: "rtrl-adder <project version>\n".
std::string version_text();
