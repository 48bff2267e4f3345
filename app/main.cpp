// rtrl-adder: trains a recurrent network to add two 4-bit numbers, live.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/driver.h"
#include "console/console.h"
#include "process/standard_output.h"

int main(int argc, char** argv) {
  CommandLine command = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!command.ok) {
    std::fputs(usage_error_text("rtrl-adder", command.error).c_str(), stderr);
    return kExitUsage;
  }
  // Answered before the terminal is examined or opened, so both texts print even under TERM=dumb.
  // The parser lets through one option at most, so without help it must be version.
  if (command.options.help || command.options.version) {
    return print_and_report("rtrl-adder", command.options.help ? usage_text() : version_text());
  }
  if (terminal_is_dumb()) {
    std::fputs(kDumbTerminalText, stderr);
    return kExitDumbTerminal;
  }
  console_open();
  // The seed is the time in whole seconds, so two runs begun within the same second get the same
  // one.
  return run_driver(static_cast<std::uint32_t>(std::time(nullptr)));
}
