// rtrl-train: the training of rtrl-adder without a screen, with a learning curve.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "train/run.h"
#include "train/summarize.h"
#include "train/sweep.h"

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  ParsedOptions parsed = parse_train_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::fputs(usage_error_text("rtrl-train", parsed.error).c_str(), stderr);
    return kExitUsage;
  }
  TrainOptions& options = parsed.options;
  if (options.help) {
    std::fputs(train_help_text().c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::fputs(train_version_text().c_str(), stdout);
    return kExitOk;
  }
  if (options.summarize) return run_summarize(options, stdout, stderr);
  if (options.seeds.empty() && !options.seed_given) options.seed = seed_from_clock();

  // Ctrl-C and termination end the run between two examples, so that the
  // temporary files are removed and the progress line is cleared.
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
  std::FILE* progress = !options.quiet && isatty(fileno(stderr)) ? stderr : nullptr;
  if (!options.seeds.empty()) return run_sweep(options, stdout, stderr, progress, &stop_requested);
  return run_train(options, stdout, stderr, progress, &stop_requested);
}
