// rtrl-adder: trains a recurrent network to add two 4-bit numbers, live.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console/console.h"
#include "app/driver.h"

int main(int argc, char** argv) {
  CommandLine command = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (command.action == CommandLine::kPrint) {
    std::fputs(command.text.c_str(), stdout);
    return command.status;
  }
  if (command.action == CommandLine::kReject) {
    std::fputs(command.text.c_str(), stderr);
    return command.status;
  }
  console_open();
  return run_driver(static_cast<std::uint32_t>(std::time(nullptr)));
}
