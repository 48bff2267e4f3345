// The sweep over seeds: each seed's rows as in its run alone, in order, on
// as many threads as the process may use.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "process/exit_status.h"
#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/files/exit_cleanup.h"
#include "train/files/row_spill.h"
#include "train/output/csv.h"
#include "train/runs/summary.h"
#include "train/runs/sweep.h"
#include "train/runs/trainer.h"

namespace {

// Every setting: the program's rule in rings of two and three, and the
// other rules (uoro with its second random source) at rates of their own.
TEST(Sweep, RowsOfEachSeedAreThoseOfItsRunAlone) {
  const struct {
    int ring;
    LearningRule method;
    double rate;
    const char* setting;  // as the sweep's first line names it
  } cases[] = {
      {2, LearningRule::kRtrl, 1.0, ", rtrl at rate 1"},
      {3, LearningRule::kRtrl, 1.0, ", rtrl at rate 1, ring 3"},
      {2, LearningRule::kUoro, 0.5, ", uoro at rate 0.5"},
      {2, LearningRule::kBptt, 2.0, ", bptt at rate 2"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string alone = csv_header();
    std::vector<SeedSummary> summaries;
    auto setting = [&](TrainOptions o) {
      o.ring = c.ring;
      o.method = c.method;
      o.rate = c.rate;
      return o;
    };
    for (std::uint32_t seed : {6u, 21u}) {
      TrainOptions o = setting(short_run(700, 200, 5, seed));
      o.csv = dir.path + "/alone.csv";
      ASSERT_EQ(run(o).status, 0);
      const std::string text = read_file(o.csv);
      alone += text.substr(text.find('\n') + 1);
      summaries.push_back(summarize_rows(seed, trainer_rows(o)));
    }
    for (int jobs : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << c.setting << ", jobs " << jobs);
      TrainOptions o = setting(short_run(700, 200, 5, 0));
      o.seed_given = false;
      o.seeds = {6, 21};
      o.jobs = jobs;
      o.csv = dir.path + "/sweep.csv";
      const RunResult r = sweep(o);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(without_speed(read_file(o.csv)), without_speed(alone));
      const std::vector<std::string> lines = split(read_file(o.csv), '\n');
      ASSERT_EQ(lines.size(), 9u);
      const std::string fields = std::string(",") + learning_rule_name(c.method) + "," +
                                 rate_text(c.rate) + "," + std::to_string(c.ring) +
                                 ",5,200,700,add,1";
      for (size_t k = 1; k < lines.size(); ++k)
        EXPECT_EQ(lines[k].substr(lines[k].size() - fields.size()), fields) << lines[k];
      const std::vector<std::string> out = split(r.out, '\n');
      ASSERT_EQ(out.size(), 5u) << r.out;
      EXPECT_EQ(out[0], "# sweep of 2 seeds (6,21), 700 examples each, 5 hidden units" +
                            std::string(c.setting) + ", a row every 200 examples, " +
                            std::to_string(jobs) + " at once");
      EXPECT_EQ(summary_part(r.out), summary_table(summaries));
    }
  }
}

// Seeds of more rows than a RowSpill holds in memory: their rows wait in
// files without a name (beside the target, or in $TMPDIR for a target
// written in place) and reach the CSV in the order of the seeds; a directory
// where they cannot be made fails with one line and status 1.
TEST(Sweep, LongRowsWaitInUnnamedFilesAndKeepTheirOrder) {
  ScratchDir dir;
  std::string alone = csv_header();
  for (std::uint32_t seed : {2u, 5u, 9u}) {
    TrainOptions o = short_run(4000, 1, 1, seed);
    o.csv = dir.path + "/alone.csv";
    ASSERT_EQ(run(o).status, 0);
    const std::string text = read_file(o.csv);
    ASSERT_GT(text.size() / 3, 2 * RowSpill::kMemoryBytes / 3) << "each seed's rows spill";
    alone += text.substr(text.find('\n') + 1);
  }
  const struct {
    const char* name;
    const char* csv;     // in dir, or "-"
    const char* tmpdir;  // TMPDIR for the run; null: as it is
    int status;
  } cases[] = {
      {"a regular file", "sweep.csv", "/nonexistent", 0},
      {"standard output", "-", nullptr, 0},
      {"standard output, no TMPDIR", "-", "/nonexistent/tmp", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* saved = std::getenv("TMPDIR");
    const std::string kept = saved ? saved : "";
    if (c.tmpdir) ::setenv("TMPDIR", c.tmpdir, 1);
    TrainOptions o = short_run(4000, 1, 1, 0);
    o.seed_given = false;
    o.seeds = {2, 5, 9};
    o.jobs = 3;
    o.csv = std::string(c.csv) == "-" ? "-" : dir.path + "/" + c.csv;
    const RunResult r = sweep(o);
    if (c.tmpdir) saved ? ::setenv("TMPDIR", kept.c_str(), 1) : ::unsetenv("TMPDIR");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(entries(dir.path).count("sweep.csv"), c.status == 0 && o.csv != "-" ? 1u : 0u);
    EXPECT_EQ(entries(dir.path).size(), 1u + entries(dir.path).count("sweep.csv"))
        << "no file but the targets";
    if (c.status == 0) {
      EXPECT_EQ(without_speed(o.csv == "-" ? r.out : read_file(o.csv)), without_speed(alone));
    } else {
      EXPECT_EQ(r.err.substr(r.err.find("rtrl-train")),
                std::string("rtrl-train: cannot keep the rows of a seed in a temporary file in '") +
                    c.tmpdir + "': No such file or directory\n");
    }
    std::remove((dir.path + "/sweep.csv").c_str());
  }
}

// By default a sweep runs as many trainings at once as the cores that the
// process may run on, not the cores of the machine.
TEST(Sweep, JobsFollowTheCoresThisProcessMayUse) {
  cpu_set_t saved, one;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const int cores = usable_cores();
  TrainOptions o = short_run(50, 50, 2, 0);
  o.seed_given = false;
  o.seeds = {1, 2};
  const RunResult r = sweep(o);
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(cores, 1);
  EXPECT_EQ(usable_cores(), CPU_COUNT(&saved));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(", 1 at once\n"), std::string::npos) << r.out;
}

// A --save that no seed can write fails before any training, as a run's
// does: one line, status 1, nothing on the table, no file written.
TEST(Sweep, ASaveThatCannotBeWrittenFailsBeforeTheWork) {
  ScratchDir dir;
  TrainOptions o = short_run(400, 100, 2, 0);
  o.seed_given = false;
  o.seeds = {1, 2, 3};
  o.save = dir.path + "/no/run.ckpt";
  o.csv = dir.path + "/rows.csv";
  const RunResult r = sweep(o);
  EXPECT_EQ(r.status, kExitFile);
  EXPECT_EQ(r.err, "rtrl-train: cannot write '" + dir.path +
                       "/no/run-seed1.ckpt': No such file or directory\n");
  EXPECT_EQ(r.out, "") << "the sweep began";
  EXPECT_TRUE(entries(dir.path).empty());
}

// An interrupted sweep writes no file and says how far it came.
TEST(SweepDeathTest, AnInterruptedSweepWritesNoFile) {
  ScratchDir dir;
  TrainOptions o = short_run(100000000, 1000, 3, 0);
  o.seed_given = false;
  o.seeds = {1, 2, 3};
  o.jobs = 2;
  o.csv = dir.path + "/rows.csv";
  o.svg = dir.path + "/curve.svg";
  // Ctrl-C from another thread while the seeds train, with the real handler.
  EXPECT_EXIT(
      {
        exit_cleanup_install();
        std::thread([] {
          usleep(200000);
          kill(getpid(), SIGINT);
        }).detach();
        std::FILE* null = std::fopen("/dev/null", "w");
        run_sweep(o, null, stderr, nullptr);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT),
      "^rtrl-train: interrupted after [0-9]+ examples; no file written\n$");
  EXPECT_TRUE(entries(dir.path).empty()) << *entries(dir.path).begin();
}

}  // namespace
