// The command line of rtrl-adder. The program takes no arguments; --help and
// --version answer on standard output without touching the terminal, and
// anything else is a usage error.
#pragma once

#include <string>
#include <vector>

// Exit status of a usage error.
constexpr int kExitUsageError = 2;

struct CommandLine {
  enum Action {
    kRun,     // no arguments: open the console and train
    kPrint,   // write text to standard output and exit with status
    kReject,  // write text (one line) to standard error and exit with status
  };
  Action action = kRun;
  std::string text;
  int status = 0;
};

// Pure: the arguments after the program's name in, what to do out.
CommandLine parse_command_line(const std::vector<std::string>& args);

// What --help prints: what the program is, its keys and exit statuses.
std::string usage_text();

// What --version prints: "rtrl-adder <project version>\n".
std::string version_text();
