// rtrl-train: the training of rtrl-adder without a screen, with a learning curve.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "process/standard_output.h"
#include "train/files/exit_cleanup.h"
#include "train/runs/evaluate.h"
#include "train/runs/run.h"
#include "train/runs/summarize.h"
#include "train/runs/sweep.h"

namespace {
// Descriptors 0 to 2 that the parent left closed get /dev/null, so that no
// file the program opens lands on one of them and receives the rows.
void fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fill_standard_descriptors();
  ParsedOptions parsed = parse_train_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::fputs(usage_error_text("rtrl-train", parsed.error).c_str(), stderr);
    return kExitUsage;
  }
  TrainOptions& options = parsed.options;
  if (options.help) return print_and_report("rtrl-train", train_help_text());
  if (options.version) return print_and_report("rtrl-train", train_version_text());
  // A resumed run takes its seed from its checkpoint.
  if (options.seeds.empty() && !options.seed_given && options.resume.empty())
    options.seed = seed_from_clock();
  // A study crosses its settings with seeds: one seed, without --seeds.
  if (options.Study() && options.seeds.empty()) options.seeds = {options.seed};

  // Every signal that would end the process removes the temporary files and
  // erases the progress line first (exit_cleanup.h), at once.
  exit_cleanup_install();
  std::FILE* progress = !options.quiet && isatty(fileno(stderr)) ? stderr : nullptr;
  const int status = !options.evaluate.empty() ? run_evaluate(options, stdout, stderr)
                     : options.summarize       ? run_summarize(options, stdout, stderr)
                     : !options.seeds.empty()  ? run_study(options, stdout, stderr, progress)
                                               : run_train(options, stdout, stderr, progress);
  exit_cleanup_uninstall();
  return status;
}
