// What an ending signal and a failed check undo.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arrays/check.h"
#include "arrays/checked_array.h"
#include "network/rnn.h"
#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/files/atomic_file.h"
#include "train/files/exit_cleanup.h"
#include "train/runs/evaluate.h"
#include "train/runs/run.h"
#include "train/runs/summarize.h"
#include "train/runs/trainer.h"

namespace {

// Sends sig to this process from another thread, 0.2 s from now, while the
// job under test runs.
void signal_soon(int sig) {
  std::thread([sig] {
    usleep(200000);
    kill(getpid(), sig);
  }).detach();
}

// Ended by a signal in the middle of a run with both files: the temporary
// files go, the notice names the signal (none for SIGPIPE), and the process
// ends by the signal itself.
TEST(ExitCleanupDeathTest, EndingSignalsRemoveTheTemporaries) {
  const struct {
    int sig;
    const char* notice;
  } cases[] = {
      {SIGINT, "^rtrl-train: interrupted after [0-9]+ examples; no file written\n$"},
      {SIGTERM, "^rtrl-train: ended by SIGTERM after [0-9]+ examples; no file written\n$"},
      {SIGHUP, "^rtrl-train: ended by SIGHUP after [0-9]+ examples; no file written\n$"},
      {SIGUSR1, "^rtrl-train: ended by SIGUSR1 after [0-9]+ examples; no file written\n$"},
      {SIGXFSZ, "^rtrl-train: ended by SIGXFSZ after [0-9]+ examples; no file written\n$"},
      {SIGALRM, "^rtrl-train: ended by SIGALRM after [0-9]+ examples; no file written\n$"},
      {SIGPIPE, "^$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    ScratchDir dir;
    TrainOptions o = short_run(1000000000, 1000, 3, 1);
    o.csv = dir.path + "/rows.csv";
    o.svg = dir.path + "/curve.svg";
    const int sig = c.sig;
    EXPECT_EXIT(
        {
          exit_cleanup_install();
          // The signal comes from another thread while the run trains.
          signal_soon(sig);
          std::FILE* null = std::fopen("/dev/null", "w");
          run_train(o, null, stderr, nullptr);
          std::_Exit(0);
        },
        testing::KilledBySignal(sig), c.notice);
    EXPECT_TRUE(entries(dir.path).empty()) << *entries(dir.path).begin();
  }
}

// The jobs that train nothing, ended by a signal while they wait for their
// input (a FIFO that no one writes): the notice says what was under way,
// not a count of examples, and the process ends by the signal.
TEST(ExitCleanupDeathTest, JobsThatTrainNothingNameTheJob) {
  const struct {
    const char* job;
    int sig;
    const char* notice;
  } cases[] = {
      {"summarize", SIGINT, "^rtrl-train: interrupted while summarizing; no file written\n$"},
      {"summarize", SIGTERM, "^rtrl-train: ended by SIGTERM while summarizing; no file written\n$"},
      {"evaluate", SIGHUP, "^rtrl-train: ended by SIGHUP while evaluating; no file written\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.job) + ", signal " + std::to_string(c.sig));
    ScratchDir dir;
    const std::string fifo = dir.path + "/input";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TrainOptions o;
    o.quiet = true;
    o.svg = dir.path + "/chart.svg";
    const bool summarize = std::string(c.job) == "summarize";
    if (summarize) {
      o.summarize = true;
      o.files = {fifo};
    } else {
      o.evaluate = fifo;
    }
    const int sig = c.sig;
    EXPECT_EXIT(
        {
          exit_cleanup_install();
          signal_soon(sig);
          std::FILE* null = std::fopen("/dev/null", "w");
          if (summarize) {
            run_summarize(o, null, stderr);
          } else {
            run_evaluate(o, null, stderr);
          }
          std::_Exit(0);
        },
        testing::KilledBySignal(sig), c.notice);
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"input"});
  }
}

// A failed index check in the middle of a run with both files: its report,
// the notice of its SIGABRT, no file left, and status 255 as in rtrl-adder.
TEST(ExitCleanupDeathTest, FailedCheckCleansUpEnds255) {
  ScratchDir dir;
  TrainOptions o = short_run(1000000000, 1000, 3, 1);
  o.csv = dir.path + "/rows.csv";
  o.svg = dir.path + "/curve.svg";
  EXPECT_EXIT(
      {
        exit_cleanup_install();
        // The check fails on another thread while the run trains.
        std::thread([] {
          usleep(200000);
          CVector<double> v(4);
          volatile int past_end = 4;
          std::printf("%f\n", v[past_end]);
        }).detach();
        std::FILE* null = std::fopen("/dev/null", "w");
        run_train(o, null, stderr, nullptr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(255),
      "^Assertion failed at arrays/checked_array.h line [0-9]+: index >= 0 && index < size\n"
      "rtrl-train: ended by SIGABRT after [0-9]+ examples; no file written\n$");
  EXPECT_TRUE(entries(dir.path).empty()) << *entries(dir.path).begin();
}

void earlier_hook() {
  static const char kText[] = "the earlier hook\n";
  ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)written;
}

// The clean-up chains: exhausted memory removes the files, then runs the
// hook that was set before it, then the program's notice, status 255.
TEST(ExitCleanupDeathTest, RunsTheFatalHookItFound) {
  ScratchDir dir;
  const std::string name = dir.path + "/rows.csv.XXXXXX";
  EXPECT_EXIT(
      {
        set_fatal_cleanup(earlier_hook);
        exit_cleanup_install();
        std::string made;
        int slot = -1;
        if (exit_cleanup_mkstemp(name, &made, &slot) < 0) std::_Exit(3);
        out_of_memory();
      },
      testing::ExitedWithCode(255), "^the earlier hook\nVirtual memory exceeded in `new'\n$");
  EXPECT_TRUE(entries(dir.path).empty()) << *entries(dir.path).begin();
}

// More temporary files at once than a block of slots holds (a sweep of
// many jobs saving on slow storage), made on several threads: every one is
// made, and a signal then removes every one of them.
TEST(ExitCleanupDeathTest, ManyTemporariesAtOnceAllGo) {
  ScratchDir dir;
  constexpr int kThreads = 4, kFilesEach = 75;  // 300 files, past 64 and 256
  const std::string path = dir.path;
  EXPECT_EXIT(
      {
        exit_cleanup_install();
        std::vector<std::unique_ptr<AtomicFile>> files(kThreads * kFilesEach);
        std::vector<std::thread> threads;
        std::atomic<int> failed{0};
        for (int t = 0; t < kThreads; ++t)
          threads.emplace_back([&, t] {
            for (int k = t * kFilesEach; k < (t + 1) * kFilesEach; ++k) {
              files[k] = std::make_unique<AtomicFile>(path + "/out" + std::to_string(k) + ".csv");
              if (!files[k]->Open().empty() || !files[k]->Write("rows\n").empty()) ++failed;
            }
          });
        for (std::thread& thread : threads) thread.join();
        if (failed > 0) std::_Exit(3);
        if (entries(path).size() != files.size()) std::_Exit(4);
        kill(getpid(), SIGTERM);
        usleep(2000000);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM),
      "^rtrl-train: ended by SIGTERM after 0 examples; no file written\n$");
  EXPECT_TRUE(entries(dir.path).empty()) << entries(dir.path).size() << " files left";
}

}  // namespace
