// What the tests of saving, resuming and evaluating share: rtrl-train's
// command line run in this process with its two streams captured, and the
// files of a scratch directory.
#pragma once

#include <string>
#include <vector>

#include "testing/files.h"

struct Result {
  int status = -1;
  std::string out, err;
};

// The command line as rtrl-train's main takes it, run in this process.
Result train(const std::vector<std::string>& args);

std::vector<std::string> lines_in(const std::string& text);
bool exists(const std::string& path);
// A file of the scratch directory.
std::string in(const ScratchDir& dir, const std::string& name);
// The directory's names as one text, for a message that shows them all.
std::string listing(const std::string& dir);
