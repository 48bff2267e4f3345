// The command line of rtrl-adder: what each argument list makes the program do.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/window_fit.h"

namespace {

// Quotes each argument for the failure messages, so an empty argument stays visible: {""} gives ''
// while an empty list gives (none).
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "'" : " '") + arg + "'";
  return text.empty() ? "(none)" : text;
}

// On a usage error both flags are expected to be false, even when --help came before the bad
// argument, so a rejected list leaves no option set.
struct Case {
  std::vector<std::string> args;
  bool ok, help, version;
  const char* error;  // for a usage error: the whole text on standard error
};

// A stray argument is an error on either side of an option: both {"--help", "x"} and {"x",
// "--version"} report 'x'. Two options together are refused even when they are the same one twice.
const Case kCases[] = {
    {{}, true, false, false, ""},
    {{"x"},
     false,
     false,
     false,
     "rtrl-adder: unexpected argument 'x'\nTry 'rtrl-adder --help' for more information.\n"},
    {{"--nope"},
     false,
     false,
     false,
     "rtrl-adder: unknown option '--nope'\nTry 'rtrl-adder --help' for more information.\n"},
    {{"-h"},
     false,
     false,
     false,
     "rtrl-adder: unknown option '-h'\nTry 'rtrl-adder --help' for more information.\n"},
    {{"--help=1"},
     false,
     false,
     false,
     "rtrl-adder: option '--help' takes no value\nTry 'rtrl-adder --help' for more information.\n"},
    {{""},
     false,
     false,
     false,
     "rtrl-adder: unexpected argument ''\nTry 'rtrl-adder --help' for more information.\n"},
    {{"--help", "x"},
     false,
     false,
     false,
     "rtrl-adder: unexpected argument 'x'\nTry 'rtrl-adder --help' for more information.\n"},
    {{"x", "--version"},
     false,
     false,
     false,
     "rtrl-adder: unexpected argument 'x'\nTry 'rtrl-adder --help' for more information.\n"},
    {{"--help", "--version"},
     false,
     false,
     false,
     "rtrl-adder: --help and --version go alone\nTry 'rtrl-adder --help' for more information.\n"},
    {{"--version", "--version"},
     false,
     false,
     false,
     "rtrl-adder: --help and --version go alone\nTry 'rtrl-adder --help' for more information.\n"},
    // "--" ends the options: what follows is an argument.
    {{"--", "--help"},
     false,
     false,
     false,
     "rtrl-adder: unexpected argument '--help'\nTry 'rtrl-adder --help' for more information.\n"},
    {{"--"}, true, false, false, ""},
    {{"--help"}, true, true, false, ""},
    {{"--version"}, true, false, true, ""},
    // Any unambiguous prefix of a name.
    {{"--h"}, true, true, false, ""},
    {{"--vers"}, true, false, true, ""},
};

TEST(CommandLine, EachArgumentListGivesItsOptionsOrError) {
  EXPECT_EQ(kExitUsage, 2);
  for (const Case& c : kCases) {
    CommandLine command = parse_command_line(c.args);
    EXPECT_EQ(command.ok, c.ok) << joined(c.args);
    EXPECT_EQ(command.options.help, c.help) << joined(c.args);
    EXPECT_EQ(command.options.version, c.version) << joined(c.args);
    if (c.ok) {
      EXPECT_EQ(command.error, "") << joined(c.args);
    } else {
      // The row holds the finished text, so the bare message goes through usage_error_text first.
      // The next check allows no line end in the message itself, so both line ends of the row have
      // to come from that function.
      EXPECT_EQ(usage_error_text("rtrl-adder", command.error), c.error) << joined(c.args);
      EXPECT_EQ(command.error.find('\n'), std::string::npos) << joined(c.args) << ": one line";
    }
  }
}

TEST(CommandLine, HelpNamesTheProgramItsKeysAndExitStatuses) {
  const std::string text = usage_text();
  // Built from the screen constants, so a change of the required window size fails here until the
  // help text follows.
  const std::string window =
      std::to_string(kScreenColumns) + " columns and " + std::to_string(kScreenRows) + " rows";
  // A status is searched with its line end and two spaces in front, so that a 1 or 2 elsewhere in
  // the text cannot satisfy the check.
  for (const char* needed :
       {"Usage: rtrl-adder [OPTION]", "Space", "Esc", "pause", "\n  0 ", "\n  1 ", "\n  2 ",
        "\n  255 ", "128 + n", "130", "143", "TERM=dumb", ". : * #", window.c_str()}) {
    EXPECT_NE(text.find(needed), std::string::npos) << "--help lacks '" << needed << "'";
  }
  // back() on an empty string is undefined, so an empty text has to end the test here.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Short: it fits on the screen the program needs.
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_LE(lines, static_cast<std::size_t>(kScreenRows));
  // Each pass takes the text from start up to the next line end. Text after the last line end
  // would be skipped, which the check of the final character above rules out.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 80u) << "line too wide: " << text.substr(start, end - start);
  }
}

// Every option of the table is in the help, and the parser takes it.
TEST(CommandLine, TheTableIsWhatTheParserAndTheHelpRead) {
  const std::string help = usage_text();
  // With an empty table the loop would run no checks and the test would pass.
  ASSERT_FALSE(adder_option_table().empty());
  for (const OptionSpec& entry : adder_option_table()) {
    const std::string name = std::string("--") + entry.name;
    // The spaces around the name pin it to the start of a help line and to its full length, so a
    // longer option beginning with the same letters does not count.
    EXPECT_NE(help.find("\n  " + name + " "), std::string::npos) << name << " not in --help";
    EXPECT_NE(help.find(entry.help), std::string::npos) << name << ": its help not in --help";
    EXPECT_TRUE(parse_command_line({name}).ok) << name;
  }
}

TEST(CommandLine, VersionIsTheProgramNameAndAThreePartVersion) {
  const std::string text = version_text();
  // regex_match has to cover the whole text, so a missing line end or a second line fails as well.
  EXPECT_TRUE(std::regex_match(text, std::regex("rtrl-adder [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << text;
}

}  // namespace
