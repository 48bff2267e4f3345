/*
 * Turns the program's arguments into a CommandLine and builds the help and version texts. One
 * table, kOptions, drives both the scan of the arguments and the option list in the help, so a new
 * entry reaches both. Its ids are then matched by hand in parse_command_line, which must learn of
 * each new option too.
 */
#include "app/command_line.h"

#ifndef RTRL_VERSION
#error "RTRL_VERSION must be defined by the build (the project's version)"
#endif

namespace {

enum Id { kOptHelp, kOptVersion };

const std::vector<OptionSpec> kOptions = {
    {kOptHelp, "help", nullptr, "show this text and exit"},
    {kOptVersion, "version", nullptr, "show the version and exit"},
};

// The column where the help of each option begins.
constexpr int kHelpColumn = 13;

}  // namespace

const std::vector<OptionSpec>& adder_option_table() { return kOptions; }

std::string usage_text() {
  return "Usage: rtrl-adder [OPTION]\n"
         "\n"
         "Trains a small fully recurrent network, by real-time recurrent learning,\n"
         "to add two 4-bit numbers, and draws it live in the terminal (at least\n"
         "40 columns and 43 rows; a smaller window shows a notice while training\n"
         "goes on) above its error statistics. Outside a UTF-8 locale the shades\n"
         "are drawn as . : * # (light to dark).\n"
         "\n" +
         options_help(kOptions, kHelpColumn) +
         "\n"
         "Keys:\n"
         "  Space   pause; Space again resumes\n"
         "  Esc     end the program; the last screen stays\n"
         "  Ctrl-Z  suspend with the terminal put back; fg resumes\n"
         "\n"
         "Exit status:\n"
         "  0        ended with Esc (or --help, --version)\n"
         "  1        the terminal cannot move the cursor (TERM=dumb), or\n"
         "           standard output cannot be written\n"
         "  2        a bad command-line argument\n"
         "  255      a failed index check or exhausted memory (reported on\n"
         "           standard error)\n"
         "  128 + n  ended by signal n: 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP,\n"
         "           152 SIGXCPU (a CPU time limit), ...\n";
}

// The first literal is made a std::string so that + joins text; two plain literals cannot be
// added.
std::string version_text() { return std::string("rtrl-adder ") + RTRL_VERSION + "\n"; }

namespace {

// Sets only the error and leaves ok as a new CommandLine has it; the success path alone sets ok to
// true.
CommandLine reject(const std::string& why) {
  CommandLine command;
  command.error = why;
  return command;
}

}  // namespace

// The first failed check decides the message: scan errors, then stray operands, then the option
// count. "--help --version" scans well but gives two entries, so it is rejected.
CommandLine parse_command_line(const std::vector<std::string>& args) {
  const OptionScan scan = scan_options(args, kOptions);
  if (!scan.ok) return reject(scan.error);
  if (!scan.operands.empty()) return reject("unexpected argument '" + scan.operands.front() + "'");
  if (scan.given.size() > 1) return reject("--help and --version go alone");
  CommandLine command;
  command.ok = true;
  // With no option both flags stay at false, which main takes as the order to train.
  if (!scan.given.empty()) {
    command.options.help = scan.given[0].option->id == kOptHelp;
    command.options.version = scan.given[0].option->id == kOptVersion;
  }
  return command;
}
