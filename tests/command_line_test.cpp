// The command line of rtrl-adder: what each argument list makes the program do.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// Renders an argument list for the failure messages. The quotes keep an empty argument apart from
// an empty list, which prints as (none).
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "'" : " '") + arg + "'";
  return text.empty() ? "(none)" : text;
}

struct Case {
  std::vector<std::string> args;
  // The actions are to run the program, to print a text and end with status 0, or to reject the
  // list with status 2.
  CommandLine::Action action;
  int status;
  const char* text;  // the whole text, or null when another check covers it
};

// Only the exact words --help and --version are accepted, so -h and --help=1 are unknown
// arguments. An unknown argument is reported in preference to the rule that the two options go
// alone, wherever it stands in the list.
const Case kCases[] = {
    {{}, CommandLine::kRun, 0, ""},
    {{"x"}, CommandLine::kReject, 2, "rtrl-adder: unknown argument 'x' (try --help)\n"},
    {{"--nope"}, CommandLine::kReject, 2, "rtrl-adder: unknown argument '--nope' (try --help)\n"},
    {{"-h"}, CommandLine::kReject, 2, "rtrl-adder: unknown argument '-h' (try --help)\n"},
    {{"--help=1"}, CommandLine::kReject, 2, "rtrl-adder: unknown argument '--help=1' (try --help)\n"},
    {{""}, CommandLine::kReject, 2, "rtrl-adder: unknown argument '' (try --help)\n"},
    {{"--help", "x"}, CommandLine::kReject, 2, "rtrl-adder: unknown argument 'x' (try --help)\n"},
    {{"x", "--version"}, CommandLine::kReject, 2, "rtrl-adder: unknown argument 'x' (try --help)\n"},
    {{"--help", "--version"}, CommandLine::kReject, 2, "rtrl-adder: --help and --version go alone (try --help)\n"},
    {{"--version", "--version"}, CommandLine::kReject, 2,
     "rtrl-adder: --help and --version go alone (try --help)\n"},
    {{"--help"}, CommandLine::kPrint, 0, nullptr},
    {{"--version"}, CommandLine::kPrint, 0, nullptr},
};

TEST(CommandLine, EachArgumentListGivesItsActionTextAndStatus) {
  for (const Case& c : kCases) {
    CommandLine command = parse_command_line(c.args);
    EXPECT_EQ(command.action, c.action) << joined(c.args);
    EXPECT_EQ(command.status, c.status) << joined(c.args);
    // The rows for --help and --version hold null here; the two tests below compare their texts.
    if (c.text != nullptr) {
      EXPECT_EQ(command.text, c.text) << joined(c.args);
    }
  }
}

TEST(CommandLine, HelpNamesTheProgramItsKeysAndExitStatuses) {
  CommandLine command = parse_command_line({"--help"});
  EXPECT_EQ(command.text, usage_text());
  // The line end and spaces before a status tie it to the start of a help line, so that a digit
  // elsewhere does not match.
  for (const char* needed : {"usage: rtrl-adder", "Space", "Esc", "pause", "\n  0 ", "\n  2 ", "\n  255 ",
                             "128 + n", "130", "143"}) {
    EXPECT_NE(command.text.find(needed), std::string::npos) << "--help lacks '" << needed << "'";
  }
  // An empty text has to stop the test, as back() needs at least one character.
  ASSERT_FALSE(command.text.empty());
  EXPECT_EQ(command.text.back(), '\n');
  // Short: it fits on the screen the program needs.
  std::size_t lines = 0;
  for (char c : command.text) lines += c == '\n';
  EXPECT_LE(lines, 40u);
  // Steps from one line end to the next; the length compared with 80 leaves the line end out.
  for (std::size_t start = 0, end; (end = command.text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u) << "line too wide: " << command.text.substr(start, end - start);
  }
}

TEST(CommandLine, VersionIsTheProgramNameAndAThreePartVersion) {
  CommandLine command = parse_command_line({"--version"});
  EXPECT_EQ(command.text, version_text());
  // The pattern has to match the whole text, including its single line end.
  EXPECT_TRUE(std::regex_match(command.text, std::regex("rtrl-adder [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << command.text;
}

}  // namespace
