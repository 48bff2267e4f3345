// The files of a run: the checkpoint is a file of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/parsed_arguments.h"
#include "testing/files.h"
#include "tests/train/runs/command_line.h"

namespace {

// The checkpoint is a file of its own: not one of the run's other files,
// not standard output.
TEST(RunOutputs, TheCheckpointIsAFileOfItsOwn) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--csv", in(dir, "x"), "--save", in(dir, "x")},
       "--save and --csv name the same file '" + in(dir, "x") + "'"},
      {{"--svg", in(dir, "y"), "--save", in(dir, "./y")},
       "--save and --svg name the same file '" + in(dir, "./y") + "'"},
      {{"--save", "-"}, "--save writes a file, not standard output"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--seed", "1", "--examples", "10", "--hidden", "1", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = train(args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, usage_error_text("rtrl-train", c.message));
    EXPECT_EQ(listing(dir.path), "");
  }
}

}  // namespace
