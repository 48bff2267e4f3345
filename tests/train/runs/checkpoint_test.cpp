// Saving and resuming: a run saved and resumed gives the rows, summary,
// grid and chart of the same run in one go; options that contradict a
// checkpoint are a usage error and checkpoints that do not fit give one
// line; the file of each seed of a sweep.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process/parsed_arguments.h"
#include "testing/files.h"
#include "tests/train/runs/command_line.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/files/atomic_file.h"
#include "train/files/checkpoint_file.h"
#include "train/files/exit_cleanup.h"
#include "train/runs/checkpoint.h"
#include "train/runs/evaluate.h"
#include "train/runs/run.h"
#include "train/runs/sweep.h"

namespace {

// ---------------------------------------------------------------- helpers

// The rows of a table (lines that are not comments), without the
// examples/s column, the one that differs from run to run.
std::vector<std::string> table_rows(const std::string& out) {
  std::vector<std::string> rows;
  for (const std::string& line : lines_in(out))
    if (!line.empty() && line[0] != '#') {
      const size_t speed = line.find_last_not_of(' ', line.rfind(' '));
      rows.push_back(line.substr(0, speed + 1));
    }
  return rows;
}

// The CSV rows without the header and without the examples_per_second
// column (the sixth); the setting's columns after it stay.
std::vector<std::string> csv_rows(const std::string& csv) {
  std::vector<std::string> rows;
  for (const std::string& line : lines_in(csv)) {
    if (line.rfind("seed,", 0) == 0) continue;
    std::vector<std::string> fields = split(line, ',');
    // The planned examples are those of the part that wrote the row
    // (planned_of checks them), the speed a field of time.
    if (fields.size() == 14) fields.erase(fields.begin() + 11);
    if (fields.size() > 5) fields.erase(fields.begin() + 5);
    std::string row;
    for (const std::string& f : fields) row += f + ",";
    rows.push_back(row);
  }
  return rows;
}

// The planned examples of the rows of a CSV file, each once.
std::set<std::string> planned_of(const std::string& csv) {
  std::set<std::string> planned;
  for (const std::string& line : lines_in(csv))
    if (line.rfind("seed,", 0) != 0) planned.insert(split(line, ',')[11]);
  return planned;
}

// The summary line without its time and rate, and the grid after it.
std::string summary_and_grid(const std::string& out) {
  const size_t done = out.find("# done: ");
  if (done == std::string::npos) return "no summary line";
  std::string rest = out.substr(done);
  const size_t comma = rest.find(" examples, ") + 10;
  const size_t rate = rest.find("/s; ");
  return rest.substr(0, comma) + rest.substr(rate + 3);
}

// Everything of a checkpoint but the speeds of its chart's points, which
// are not the same from run to run, and the record of its CSV text, which
// holds them too and is that of the run's own file (saved_pair_test.cpp
// checks it against the file).
std::string state_of(const std::string& path) {
  Checkpoint c;
  const std::string error = load_checkpoint(path, &c);
  if (!error.empty()) return error;
  std::string s;
  for (const CheckpointSection& section : c.sections)
    for (const CheckpointField& f : section.fields) {
      if (section.name == "csv") continue;
      if (f.name == "per_second") continue;
      s += section.name + "." + f.name + ":";
      char b[40];
      for (double d : f.doubles) {
        std::snprintf(b, sizeof b, " %a", d);
        s += b;
      }
      for (std::int64_t i : f.integers) s += " " + std::to_string(i);
      s += f.text + "\n";
    }
  return s;
}

// ---------------------------------------------------------------- resume

struct ResumeCase {
  const char* name;
  std::string method, rate, ring, hidden;
  long long examples, report, saved_at;  // saved_at: the first part's examples
  std::string task = "add";
  std::string truncation = "1";
};

// The rows of a run saved after saved_at examples and resumed to its end
// are the rows of the run in one go, and so are its summary line, its grid,
// its chart and the state it saves at the end.
TEST(Resume, RowsSummaryGridAndChartAreThoseOfOneGo) {
  const ResumeCase cases[] = {
      {"rtrl, ring 2, saved at a row's end", "rtrl", "1", "2", "3", 3000, 500, 1500},
      {"rtrl, ring 3, saved at a row's end", "rtrl", "1", "3", "3", 3000, 500, 2000},
      // The first part's last row is short; the resumed run goes on with
      // the row that the run in one go has there.
      {"rtrl, ring 2, saved after a short row", "rtrl", "1", "2", "2", 3000, 500, 1250},
      {"rtrl, ring 3, saved after a short row", "rtrl", "0.5", "3", "4", 2600, 400, 1000 + 111},
      // Nothing left to train: the resumed run only gives the summary.
      {"rtrl, resumed at its end", "rtrl", "1", "2", "3", 1500, 500, 1500},
      {"rtrl, resumed at its short end", "rtrl", "1", "2", "3", 1300, 500, 1300},
      // The rules that carry a state of their own: uoro's factors and its
      // source of signs, snap1's diagonals; bptt carries none.
      {"uoro, saved at a row's end", "uoro", "1", "2", "3", 3000, 500, 1500},
      {"uoro, saved after a short row", "uoro", "0.25", "2", "5", 2000, 300, 700},
      {"snap1, saved after a short row", "snap1", "2", "2", "4", 2000, 300, 1000},
      {"bptt, saved at a row's end", "bptt", "1", "2", "3", 2000, 250, 1000},
      // The tasks with memory: the carry, the pair before, and carry's
      // second grid go on from the file (resumed at several points, so that
      // the carry is 1 at some of them).
      {"carry, rtrl, saved at a row's end", "rtrl", "1", "2", "3", 3000, 500, 1500, "carry"},
      {"carry, rtrl, saved after a short row", "rtrl", "1", "3", "3", 2000, 500, 1111, "carry"},
      {"carry, uoro, saved after a short row", "uoro", "0.5", "2", "4", 2000, 300, 701, "carry"},
      {"carry, bptt, saved at a row's end", "bptt", "1", "2", "3", 2000, 250, 750, "carry"},
      {"delay, rtrl, saved after a short row", "rtrl", "1", "2", "3", 2000, 500, 1234, "delay"},
      {"delay, snap1, saved at a row's end", "snap1", "2", "2", "4", 2000, 250, 1000, "delay"},
      // bptt's window of the last examples goes on from the file too.
      {"bptt through 3, carry, saved after a short row", "bptt", "1", "2", "3", 2000, 300, 701,
       "carry", "3"},
      {"bptt through 4, delay, saved at a row's end", "bptt", "0.5", "2", "4", 2000, 250, 1000,
       "delay", "4"},
      {"bptt through 2, add, saved at a row's end", "bptt", "1", "2", "3", 1500, 250, 500, "add",
       "2"},
  };
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::vector<std::string> setting = {
        "--seed", "5",    "--method",     c.method,     "--rate",   c.rate,
        "--ring", c.ring, "--hidden",     c.hidden,     "--report", std::to_string(c.report),
        "--task", c.task, "--truncation", c.truncation, "--quiet"};
    auto with = [&](std::vector<std::string> more, bool with_setting = true) {
      if (with_setting)
        more.insert(more.end(), setting.begin(), setting.end());
      else
        more.push_back("--quiet");
      return more;
    };
    const std::string total = std::to_string(c.examples);
    const Result one = train(with({"--examples", total, "--csv", in(dir, "one.csv"), "--svg",
                                   in(dir, "one.svg"), "--save", in(dir, "one.ckpt")}));
    ASSERT_EQ(one.status, 0) << one.err;
    const Result first = train(with({"--examples", std::to_string(c.saved_at), "--csv",
                                     in(dir, "first.csv"), "--save", in(dir, "first.ckpt")}));
    ASSERT_EQ(first.status, 0) << first.err;
    // The setting comes from the file; --examples counts the total.
    const Result rest = train(
        with({"--resume", in(dir, "first.ckpt"), "--examples", total, "--csv", in(dir, "rest.csv"),
              "--svg", in(dir, "rest.svg"), "--save", in(dir, "rest.ckpt")},
             false));
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(rest.err, "");

    std::vector<std::string> rows = table_rows(first.out),
                             csv = csv_rows(read_file(in(dir, "first.csv")));
    if (c.saved_at % c.report != 0 && c.saved_at < c.examples) {
      // The short row ends the first part's table but not the one go's.
      rows.pop_back();
      csv.pop_back();
    }
    for (const std::string& row : table_rows(rest.out)) rows.push_back(row);
    for (const std::string& row : csv_rows(read_file(in(dir, "rest.csv")))) csv.push_back(row);
    EXPECT_EQ(rows, table_rows(one.out));
    EXPECT_EQ(csv, csv_rows(read_file(in(dir, "one.csv"))));
    EXPECT_EQ(planned_of(read_file(in(dir, "first.csv"))),
              std::set<std::string>({std::to_string(c.saved_at)}));
    if (c.saved_at < c.examples) {
      EXPECT_EQ(planned_of(read_file(in(dir, "rest.csv"))), std::set<std::string>({total}));
    }
    EXPECT_EQ(summary_and_grid(rest.out), summary_and_grid(one.out));
    EXPECT_EQ(read_file(in(dir, "rest.svg")), read_file(in(dir, "one.svg")));
    EXPECT_EQ(state_of(in(dir, "rest.ckpt")), state_of(in(dir, "one.ckpt")));
    // A task with memory keeps its state and names itself; add's files
    // are those of before there were tasks.
    Checkpoint saved;
    ASSERT_EQ(load_checkpoint(in(dir, "first.ckpt"), &saved), "");
    EXPECT_EQ(saved.Find("task") != nullptr, c.task != "add");
    const CheckpointField* task = saved.Find("setting")->Find("task");
    EXPECT_EQ(task == nullptr ? std::string("add") : task->text, c.task);
    const CheckpointField* truncation = saved.Find("setting")->Find("truncation");
    EXPECT_EQ(truncation == nullptr ? 1 : truncation->integers.at(0), std::stoi(c.truncation));
    EXPECT_NE(rest.out.find("# resumed from '" + in(dir, "first.ckpt") + "' at " +
                            std::to_string(c.saved_at) + " examples\n"),
              std::string::npos)
        << rest.out;
  }
}

// --threads is no part of the training: a run of 32 units gives the same
// table, CSV rows, summary and checkpoint at 1, 2, 3 and 8 threads, a
// checkpoint of one count resumes at another to the same end, and a sweep
// of two jobs of two threads each is the sweep of one thread.
TEST(Resume, AnyThreadsTheSameTraining) {
  ScratchDir dir;
  const std::vector<std::string> setting = {"--seed", "9",        "--hidden", "32",     "--ring",
                                            "3",      "--report", "100",      "--quiet"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), setting.begin(), setting.end());
    return more;
  };
  const Result one = train(
      with({"--examples", "300", "--csv", in(dir, "one.csv"), "--save", in(dir, "one.ckpt")}));
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(table_rows(one.out).size(), 3u) << one.out;
  for (const char* threads : {"2", "3", "8"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    const std::string name = std::string("t") + threads;
    const Result t = train(with({"--examples", "300", "--threads", threads, "--csv",
                                 in(dir, name + ".csv"), "--save", in(dir, name + ".ckpt")}));
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(table_rows(t.out), table_rows(one.out));
    EXPECT_EQ(csv_rows(read_file(in(dir, name + ".csv"))), csv_rows(read_file(in(dir, "one.csv"))));
    EXPECT_EQ(summary_and_grid(t.out), summary_and_grid(one.out));
    EXPECT_EQ(state_of(in(dir, name + ".ckpt")), state_of(in(dir, "one.ckpt")));
  }
  // Saved on three threads, resumed on one and on eight.
  const Result first =
      train(with({"--examples", "200", "--threads", "3", "--save", in(dir, "first.ckpt")}));
  ASSERT_EQ(first.status, 0) << first.err;
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(std::string("resumed on ") + threads);
    const Result rest = train({"--resume", in(dir, "first.ckpt"), "--examples", "300", "--threads",
                               threads, "--save", in(dir, "rest.ckpt"), "--quiet"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(summary_and_grid(rest.out), summary_and_grid(one.out));
    EXPECT_EQ(state_of(in(dir, "rest.ckpt")), state_of(in(dir, "one.ckpt")));
  }
  const std::vector<std::string> seeds = {"--seeds", "4-5",      "--hidden", "20",     "--examples",
                                          "200",     "--report", "100",      "--quiet"};
  std::vector<std::string> alone = seeds, shared = seeds;
  alone.insert(alone.end(), {"--jobs", "1", "--csv", in(dir, "alone.csv")});
  shared.insert(shared.end(), {"--jobs", "2", "--threads", "2", "--csv", in(dir, "shared.csv")});
  ASSERT_EQ(train(alone).status, 0);
  ASSERT_EQ(train(shared).status, 0);
  EXPECT_EQ(csv_rows(read_file(in(dir, "shared.csv"))), csv_rows(read_file(in(dir, "alone.csv"))));
  EXPECT_EQ(csv_rows(read_file(in(dir, "alone.csv"))).size(), 4u);
}

// A sweep saved and resumed: every seed from its own file, and the same
// table, rows and chart as the sweep in one go, whatever the jobs.
TEST(Resume, SweepOfSeedsIsThatOfOneGo) {
  // rtrl with a ring of three, and uoro, whose signs come from a second
  // source of each seed.
  const std::vector<std::string> settings[] = {
      {"--seeds", "2-4", "--hidden", "3", "--ring", "3", "--report", "300", "--quiet"},
      {"--seeds", "2-4", "--hidden", "3", "--method", "uoro", "--report", "300", "--quiet"},
  };
  for (const std::vector<std::string>& setting : settings) {
    SCOPED_TRACE(setting[5]);
    ScratchDir dir;
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.end(), setting.begin(), setting.end());
      return more;
    };
    const Result one = train(with({"--examples", "2100", "--jobs", "3", "--csv", in(dir, "one.csv"),
                                   "--svg", in(dir, "one.svg")}));
    ASSERT_EQ(one.status, 0) << one.err;
    const Result first = train(with({"--examples", "1000", "--jobs", "2", "--save",
                                     in(dir, "sweep.ckpt"), "--csv", in(dir, "first.csv")}));
    ASSERT_EQ(first.status, 0) << first.err;
    for (const char* seed : {"2", "3", "4"})
      EXPECT_TRUE(exists(in(dir, (std::string("sweep-seed") + seed + ".ckpt")))) << seed;
    // The setting comes from the files.
    const Result rest = train({"--seeds", "2-4", "--examples", "2100", "--jobs", "1", "--resume",
                               in(dir, "sweep.ckpt"), "--csv", in(dir, "rest.csv"), "--svg",
                               in(dir, "rest.svg"), "--quiet"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(table_rows(rest.out), table_rows(one.out));
    EXPECT_EQ(rest.out.substr(rest.out.rfind("\n#", rest.out.size() - 2)),
              one.out.substr(one.out.rfind("\n#", one.out.size() - 2)));
    EXPECT_EQ(read_file(in(dir, "rest.svg")), read_file(in(dir, "one.svg")));
    // The first part's rows, short rows of 1000 left out, then the rest's:
    // seed by seed, those of the one go.
    std::multiset<std::string> joined;
    for (const std::string& row : csv_rows(read_file(in(dir, "first.csv"))))
      if (row.find(",1000,") == std::string::npos) joined.insert(row);
    for (const std::string& row : csv_rows(read_file(in(dir, "rest.csv")))) joined.insert(row);
    const std::vector<std::string> whole = csv_rows(read_file(in(dir, "one.csv")));
    EXPECT_EQ(joined, std::multiset<std::string>(whole.begin(), whole.end()));
  }
}

// The opens of the files watched from now on, as inotify reports them (their
// closes watched too: inotify merges two like events in a row into one).
class OpenCounter {
 public:
  OpenCounter() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenCounter() {
    if (fd_ >= 0) close(fd_);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  bool Watch(const std::string& path) {
    const int wd = fd_ < 0 ? -1 : inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
    if (wd >= 0) paths_[wd] = path;
    return wd >= 0;
  }
  // The opens of each file watched since the last call.
  std::map<std::string, int> Take() {
    std::map<std::string, int> opens;
    for (const auto& [wd, path] : paths_) opens[path] = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0)
      for (char* at = buffer; at < buffer + n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_OPEN) != 0) ++opens[paths_[event->wd]];
        at += sizeof(inotify_event) + event->len;
      }
    return opens;
  }

 private:
  int fd_;
  std::map<int, std::string> paths_;
};

// A sweep resumed reads the first seed's file once, before the training,
// and trains from what it read; every other seed's it opens twice, for its
// small sections before the training and whole at its turn (the file then
// compared with what was looked at: SweepRefusesAFileChangedSinceItsLook).
TEST(Resume, SweepReadsTheFirstFileOnceAndEveryOtherTwice) {
  ScratchDir dir;
  const std::vector<std::string> setting = {"--seeds", "2-4",    "--hidden", "3",      "--report",
                                            "300",     "--jobs", "2",        "--quiet"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), setting.begin(), setting.end());
    return more;
  };
  const Result one = train(with({"--examples", "1200"}));
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(train(with({"--examples", "600", "--save", in(dir, "sweep.ckpt")})).status, 0);
  OpenCounter counter;
  for (const char* seed : {"2", "3", "4"})
    ASSERT_TRUE(counter.Watch(in(dir, std::string("sweep-seed") + seed + ".ckpt"))) << seed;
  const Result rest = train(with({"--examples", "1200", "--resume", in(dir, "sweep.ckpt")}));
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(table_rows(rest.out), table_rows(one.out));
  for (const auto& [path, opens] : counter.Take())
    EXPECT_EQ(opens, path == in(dir, "sweep-seed2.ckpt") ? 1 : 2) << path;
}

// A resumed sweep looks at every seed's file before any training: with one
// job, a fault of seed 3's file (missing, empty, of another setting) ends
// the sweep before seed 2 trains, as --resume's faults do (one line and
// status 1; a contradiction with the first file's setting a usage error),
// nothing written.
TEST(Resume, SweepLooksAtEverySeedsFileBeforeTraining) {
  ScratchDir dir;
  const std::string file = in(dir, "sweep.ckpt");
  ASSERT_EQ(train({"--seeds", "2-3", "--hidden", "3", "--report", "100", "--examples", "200",
                   "--save", file, "--quiet"})
                .status,
            0);
  ASSERT_EQ(train({"--seed", "3", "--hidden", "4", "--report", "100", "--examples", "200", "--save",
                   in(dir, "other.ckpt"), "--quiet"})
                .status,
            0);
  const std::string third = in(dir, "sweep-seed3.ckpt");
  const std::string saved = read_file(third);
  const struct {
    const char* name;
    bool missing;
    std::string bytes;    // seed 3's file
    std::string message;  // the first line, or all of it
    int status;
  } cases[] = {
      {"missing", true, "",
       "rtrl-train: cannot read checkpoint '" + third + "': No such file or directory\n",
       kExitFile},
      {"empty", false, "", "rtrl-train: checkpoint '" + third + "' is empty, not a checkpoint\n",
       kExitFile},
      {"cut short", false, saved.substr(0, saved.size() - 1),
       "rtrl-train: checkpoint '" + third + "' is truncated: it ends at byte " +
           std::to_string(saved.size() - 1) + " of " + std::to_string(saved.size()) +
           ", inside section '",
       kExitFile},
      {"another setting", false, read_file(in(dir, "other.ckpt")),
       usage_error_text("rtrl-train",
                        "--hidden 3 contradicts checkpoint '" + third + "', made with 4"),
       kExitUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.missing)
      ASSERT_EQ(std::remove(third.c_str()), 0);
    else
      ASSERT_TRUE(write_file(third, c.bytes));
    const Result r =
        train({"--seeds", "2-3", "--jobs", "1", "--resume", file, "--examples", "300", "--quiet",
               "--csv", in(dir, "rows.csv"), "--save", in(dir, "after.ckpt")});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.status == kExitUsage ? 2 : 1)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(in(dir, "rows.csv")));
    EXPECT_FALSE(exists(in(dir, "after-seed2.ckpt"))) << "seed 2 trained";
  }
  ASSERT_TRUE(write_file(third, saved));
}

// A seed's file that changes after the look before the training (here
// replaced by seed 2's save, through a link, before seed 3's turn) is
// refused at its turn in one line: what was checked is not what would be
// trained from. The CSV file keeps the seed that finished, whole, and a
// line says so, as for any failure of a sweep into a new file.
TEST(Resume, SweepRefusesAFileChangedSinceItsLook) {
  ScratchDir dir;
  const std::string file = in(dir, "sweep.ckpt"), third = in(dir, "sweep-seed3.ckpt");
  ASSERT_EQ(train({"--seeds", "2-3", "--hidden", "3", "--report", "100", "--examples", "200",
                   "--save", file, "--quiet"})
                .status,
            0);
  const std::string saved = read_file(third);
  ASSERT_EQ(::symlink(third.c_str(), in(dir, "after-seed2.ckpt").c_str()), 0);
  const Result r =
      train({"--seeds", "2-3", "--jobs", "1", "--resume", file, "--examples", "300", "--quiet",
             "--csv", in(dir, "rows.csv"), "--save", in(dir, "after.ckpt")});
  EXPECT_EQ(r.status, kExitFile);
  EXPECT_EQ(r.err, "rtrl-train: checkpoint '" + third +
                       "' is not the file it was when the sweep began\nrtrl-train: '" +
                       in(dir, "rows.csv") +
                       "' holds the rows of seed 2, each whole; seed 3 is not in it\n");
  EXPECT_NE(read_file(third), saved) << "seed 2's save went through the link";
  const std::vector<std::string> rows = csv_rows(read_file(in(dir, "rows.csv")));
  ASSERT_EQ(rows.size(), 1u) << "seed 2's row at 300";
  EXPECT_EQ(rows[0].substr(0, 6), "2,300,");
  EXPECT_FALSE(exists(in(dir, "after-seed3.ckpt")));
}

// A run ended by a signal after a save, through the real handler, leaves
// the CSV rows and the checkpoint of the same example and says so;
// resumed from there, its rows continue those in the file.
TEST(ResumeDeathTest, EndedAfterASaveGoesOnFromTheFiles) {
  ScratchDir dir;
  const std::vector<std::string> run = {"--seed", "9",          "--hidden", "2",      "--report",
                                        "1000",   "--examples", "300000",   "--quiet"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), run.begin(), run.end());
    return more;
  };
  ParsedOptions saving = parse_train_options(
      with({"--save", in(dir, "run.ckpt"), "--save-every", "20000", "--csv", in(dir, "rows.csv")}));
  ASSERT_TRUE(saving.ok) << saving.error;
  const std::string csv = in(dir, "rows.csv");
  EXPECT_EXIT(
      {
        exit_cleanup_install();
        // SIGTERM once the CSV file is under its name: after a save.
        std::thread([csv] {
          while (!exists(csv)) ::usleep(200);
          ::kill(::getpid(), SIGTERM);
        }).detach();
        std::FILE* null = std::fopen("/dev/null", "w");
        run_train(saving.options, null, stderr, nullptr);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM),
      "^rtrl-train: ended by SIGTERM after [0-9]+ examples; the files of the last save are "
      "kept\n$");
  const std::vector<std::string> kept = csv_rows(read_file(csv));
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.size() % 20, 0u) << "the rows of whole saves only";
  EXPECT_EQ(listing(dir.path), "rows.csv\nrun.ckpt\n");

  const Result rest =
      train({"--resume", in(dir, "run.ckpt"), "--csv", in(dir, "rest.csv"), "--quiet"});
  ASSERT_EQ(rest.status, 0) << rest.err;
  std::vector<std::string> rows = kept;
  for (const std::string& row : csv_rows(read_file(in(dir, "rest.csv")))) rows.push_back(row);
  const Result one = train(with({"--csv", in(dir, "one.csv")}));
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(rows, csv_rows(read_file(in(dir, "one.csv"))));
}

// Options that say otherwise than the file: status 2, the line that names
// the fault and the line that points to --help, as every usage error.
TEST(Resume, OptionsThatContradictTheFileAreAUsageError) {
  ScratchDir dir;
  const std::string file = in(dir, "run.ckpt");
  ASSERT_EQ(train({"--seed", "4", "--hidden", "3", "--ring", "3", "--report", "100", "--examples",
                   "600", "--save", file, "--quiet"})
                .status,
            0);
  // A file of seed 4 under the name of seed 5's.
  ASSERT_TRUE(write_file(in(dir, "run-seed5.ckpt"), read_file(file)));
  const struct {
    std::vector<std::string> args;
    std::string message;
    int status = kExitUsage;
  } cases[] = {
      {{"--hidden", "4"}, "--hidden 4 contradicts checkpoint '" + file + "', made with 3"},
      {{"--ring", "2"}, "--ring 2 contradicts checkpoint '" + file + "', made with 3"},
      {{"--report", "50"}, "--report 50 contradicts checkpoint '" + file + "', made with 100"},
      {{"--seed", "5"}, "--seed 5 contradicts checkpoint '" + file + "', made with 4"},
      {{"--method", "bptt"}, "--method bptt contradicts checkpoint '" + file + "', made with rtrl"},
      {{"--rate", "0.5"}, "--rate 0.5 contradicts checkpoint '" + file + "', made with 1"},
      {{"--task", "carry"}, "--task carry contradicts checkpoint '" + file + "', made with add"},
      {{"--truncation", "2"}, "--truncation 2 contradicts checkpoint '" + file + "', made with 1"},
      {{"--examples", "599"},
       "--examples 599 is less than the 600 examples of checkpoint '" + file +
           "' (--examples counts the total)"},
      {{"--save", in(dir, "next.ckpt"), "--save-every", "150"},
       "--save-every 150 is not a multiple of --report 100"},
      // A sweep reads one file per seed.
      {{"--seeds", "3-4"},
       "cannot read checkpoint '" + in(dir, "run-seed3.ckpt") + "': No such file or directory",
       kExitFile},
      {{"--seeds", "5"}, "checkpoint '" + in(dir, "run-seed5.ckpt") + "' is of seed 4, not 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"--resume", file, "--quiet", "--csv", in(dir, "rows.csv")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = train(args);
    const std::string help =
        c.status == kExitUsage ? "Try 'rtrl-train --help' for more information.\n" : "";
    EXPECT_EQ(r.err.find("rtrl-train: " + c.message + "\n" + help), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), help.empty() ? 1 : 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(in(dir, "rows.csv")));
    EXPECT_EQ(r.status, c.status);
  }
  // The same values as the file's are no contradiction.
  const Result same = train({"--resume", file, "--hidden", "3", "--ring", "3", "--seed", "4",
                             "--report", "100", "--examples", "700", "--quiet"});
  EXPECT_EQ(same.status, 0) << same.err;
}

// A checkpoint that reads well but does not fit the run it names: status 1
// and one line that names what does not fit; nothing is written.
TEST(Resume, CheckpointsThatDoNotFitFailWithOneLine) {
  ScratchDir dir;
  const std::string good = in(dir, "good.ckpt");
  ASSERT_EQ(train({"--seed", "4", "--hidden", "3", "--report", "100", "--examples", "300", "--save",
                   good, "--quiet"})
                .status,
            0);
  // And one of uoro, whose rule carries a state of its own.
  const std::string good_uoro = in(dir, "good_uoro.ckpt");
  ASSERT_EQ(train({"--seed", "4", "--hidden", "3", "--method", "uoro", "--report", "100",
                   "--examples", "300", "--save", good_uoro, "--quiet"})
                .status,
            0);
  Checkpoint saved, saved_uoro;
  ASSERT_EQ(load_checkpoint(good, &saved), "");
  ASSERT_EQ(load_checkpoint(good_uoro, &saved_uoro), "");
  auto edited = [&](const char* name, std::function<void(Checkpoint&)> edit) {
    Checkpoint c = std::string(name).find("uoro") != std::string::npos ? saved_uoro : saved;
    edit(c);
    const std::string path = in(dir, name);
    EXPECT_EQ(save_checkpoint(path, c), "");
    return path;
  };
  auto field = [](Checkpoint& c, const char* section, const char* name) -> CheckpointField& {
    for (CheckpointSection& s : c.sections)
      if (s.name == section)
        for (CheckpointField& f : s.fields)
          if (f.name == name) return f;
    static CheckpointField none;
    ADD_FAILURE() << section << "." << name;
    return none;
  };
  const struct {
    std::string path, message;
  } cases[] = {
      {in(dir, "missing.ckpt"),
       "cannot read checkpoint '" + in(dir, "missing.ckpt") + "': No such file or directory"},
      {edited("no_grid.ckpt",
              [](Checkpoint& c) {
                for (size_t k = 0; k < c.sections.size(); ++k)
                  if (c.sections[k].name == "grid") c.sections.erase(c.sections.begin() + k);
              }),
       "checkpoint '" + in(dir, "no_grid.ckpt") + "': there is no section 'grid'"},
      {edited("short_hidden.ckpt",
              [&](Checkpoint& c) {
                CheckpointField& f = field(c, "copy1", "hidden");
                f.extents = {2};
                f.doubles.resize(2);
              }),
       "checkpoint '" + in(dir, "short_hidden.ckpt") +
           "': the extents do not fit: field 'hidden' of section 'copy1' is 2, not 3"},
      {edited("flat_history.ckpt",
              [&](Checkpoint& c) {
                field(c, "copy0", "hidden_history").extents = {9, 3};
              }),
       "checkpoint '" + in(dir, "flat_history.ckpt") +
           "': the extents do not fit: field 'hidden_history' of section 'copy0' is 9 x 3, not 3 "
           "x 3 x 3"},
      {edited("wide.ckpt", [](Checkpoint& c) { c.extents.hidden = 4; }),
       "checkpoint '" + in(dir, "wide.ckpt") +
           "': the extents do not fit: ring 2, 9 inputs, 4 hidden units, 5 outputs in the file, "
           "ring 2, 9 inputs, 3 hidden units, 5 outputs in its setting"},
      {edited("huge.ckpt",
              [&](Checkpoint& c) { field(c, "setting", "hidden").integers = {100000}; }),
       "checkpoint '" + in(dir, "huge.ckpt") +
           "': field 'hidden' of section 'setting' is 100000 (1 to 128)"},
      {edited("other_rule.ckpt",
              [&](Checkpoint& c) {
                CheckpointField& f = field(c, "setting", "method");
                f.text = "snap9";
                f.extents = {5};
              }),
       "checkpoint '" + in(dir, "other_rule.ckpt") +
           "': the method 'snap9' is not one that this rtrl-train runs"},
      {edited("control_rule.ckpt",
              [&](Checkpoint& c) {
                CheckpointField& f = field(c, "setting", "method");
                f.text = std::string("rt\0rl\x1b[2J", 9);
                f.extents = {9};
              }),
       "checkpoint '" + in(dir, "control_rule.ckpt") +
           "': the method 'rt\\x00rl\\x1b[2J' is not one that this rtrl-train runs"},
      {edited("ring_past.ckpt",
              [&](Checkpoint& c) { field(c, "training", "ring_index").integers = {2}; }),
       "checkpoint '" + in(dir, "ring_past.ckpt") +
           "': field 'ring_index' of section 'training' is 2 (0 to 1)"},
      {edited("random_past.ckpt",
              [&](Checkpoint& c) { field(c, "random", "position").integers = {625}; }),
       "checkpoint '" + in(dir, "random_past.ckpt") +
           "': field 'position' of section 'random' is 625 (0 to 624)"},
      {edited("random_word.ckpt",
              [&](Checkpoint& c) { field(c, "random", "words").integers[3] = 0x100000000LL; }),
       "checkpoint '" + in(dir, "random_word.ckpt") +
           "': a word of the random source is out of bounds"},
      {edited("uoro_sign_word.ckpt",
              [&](Checkpoint& c) { field(c, "rule", "signs_words").integers[0] = -1; }),
       "checkpoint '" + in(dir, "uoro_sign_word.ckpt") +
           "': a word of the random source 'signs' is out of bounds"},
      {edited("grid_counts.ckpt",
              [&](Checkpoint& c) { field(c, "grid", "right").integers[17] = 5; }),
       "checkpoint '" + in(dir, "grid_counts.ckpt") + "': the grid's counts do not fit together"},
      {edited("uoro_short_factor.ckpt",
              [&](Checkpoint& c) {
                CheckpointField& f = field(c, "rule", "hidden_factor");
                f.extents = {2};
                f.doubles.resize(2);
              }),
       "checkpoint '" + in(dir, "uoro_short_factor.ckpt") +
           "': the extents do not fit: field 'hidden_factor' of section 'rule' is 2, not 3"},
      {edited("uoro_no_signs.ckpt",
              [&](Checkpoint& c) {
                for (CheckpointSection& s : c.sections)
                  if (s.name == "rule") s.fields.pop_back();  // signs_position
              }),
       "checkpoint '" + in(dir, "uoro_no_signs.ckpt") +
           "': section 'rule' has no field 'signs_position'"},
      {edited("uoro_ring.ckpt", [&](Checkpoint& c) { field(c, "setting", "ring").integers = {3}; }),
       "checkpoint '" + in(dir, "uoro_ring.ckpt") +
           "': field 'ring' of section 'setting' is 3 (2 to 2)"},
      // Values that no run can reach, in a file whose checksums are right.
      {edited("nan_weight.ckpt",
              [&](Checkpoint& c) { field(c, "copy0", "hidden_hidden").doubles[4] = NAN; }),
       "checkpoint '" + in(dir, "nan_weight.ckpt") +
           "': field 'hidden_hidden' of section 'copy0' holds nan, not a finite number"},
      {edited("uoro_inf_factor.ckpt",
              [&](Checkpoint& c) { field(c, "rule", "hidden_factor").doubles[1] = -INFINITY; }),
       "checkpoint '" + in(dir, "uoro_inf_factor.ckpt") +
           "': field 'hidden_factor' of section 'rule' holds -inf, not a finite number"},
      {edited("negative_window.ckpt",
              [&](Checkpoint& c) { field(c, "training", "window_sum").doubles = {-3}; }),
       "checkpoint '" + in(dir, "negative_window.ckpt") +
           "': field 'window_sum' of section 'training' is -3 (0 to 1.79769e+308)"},
      {edited("nan_window.ckpt",
              [&](Checkpoint& c) { field(c, "training", "last_window").doubles = {NAN}; }),
       "checkpoint '" + in(dir, "nan_window.ckpt") +
           "': field 'last_window' of section 'training' is nan (0 to 1.79769e+308)"},
      {edited("negative_largest.ckpt",
              [&](Checkpoint& c) { field(c, "training", "largest_window").doubles = {-1}; }),
       "checkpoint '" + in(dir, "negative_largest.ckpt") +
           "': field 'largest_window' of section 'training' is -1 (-inf, or 0 to 1.79769e+308)"},
      {edited("grid_past_examples.ckpt",
              [&](Checkpoint& c) {
                field(c, "grid", "seen").integers[5] = 1LL << 62;
                field(c, "grid", "right").integers[5] = 1LL << 61;
              }),
       "checkpoint '" + in(dir, "grid_past_examples.ckpt") +
           "': the grid's counts do not fit together"},
      // --evaluate reads the chart as --resume does.
      {edited("no_chart.ckpt",
              [](Checkpoint& c) {
                for (size_t k = 0; k < c.sections.size(); ++k)
                  if (c.sections[k].name == "chart") c.sections.erase(c.sections.begin() + k);
              }),
       "checkpoint '" + in(dir, "no_chart.ckpt") + "': there is no section 'chart'"},
      {edited("no_points.ckpt",
              [](Checkpoint& c) {
                for (CheckpointSection& s : c.sections)
                  if (s.name == "chart")
                    for (CheckpointField& f : s.fields)
                      if (!f.extents.empty()) {
                        f.extents = {0};
                        f.doubles.clear();
                        f.integers.clear();
                      }
              }),
       "checkpoint '" + in(dir, "no_points.ckpt") +
           "': the extents do not fit: section 'chart' has 0 points (1 to 4096)"},
      {edited("doubles_for_counts.ckpt",
              [&](Checkpoint& c) {
                CheckpointField& f = field(c, "summary", "first_perfect");
                f.type = FieldType::kDouble;
                f.integers.clear();
                f.doubles = {1.0};
              }),
       "checkpoint '" + in(dir, "doubles_for_counts.ckpt") +
           "': field 'first_perfect' of section 'summary' holds doubles, not integers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Result r = train({"--resume", c.path, "--examples", "400", "--csv", in(dir, "rows.csv"),
                            "--save", in(dir, "after.ckpt"), "--quiet"});
    EXPECT_EQ(r.status, kExitFile);
    EXPECT_EQ(r.err, "rtrl-train: " + c.message + "\n");
    EXPECT_FALSE(exists(in(dir, "rows.csv")));
    EXPECT_FALSE(exists(in(dir, "after.ckpt")));
    const Result e = train({"--evaluate", c.path});
    EXPECT_EQ(e.status, kExitFile);
    EXPECT_EQ(e.err, "rtrl-train: " + c.message + "\n");
  }
}

// A run's chart keeps more points than a seed of a sweep: each file goes on
// only as what it was saved by, and says so.
TEST(Resume, ARunAndASeedOfASweepDoNotSwapFiles) {
  ScratchDir dir;
  ASSERT_EQ(train({"--seeds", "6", "--hidden", "2", "--report", "50", "--examples", "100", "--save",
                   in(dir, "sweep.ckpt"), "--quiet"})
                .status,
            0);
  ASSERT_EQ(train({"--seed", "6", "--hidden", "2", "--report", "50", "--examples", "100", "--save",
                   in(dir, "run-seed6.ckpt"), "--quiet"})
                .status,
            0);
  Result r = train({"--resume", in(dir, "sweep-seed6.ckpt"), "--examples", "200", "--quiet"});
  EXPECT_EQ(r.status, kExitFile);
  EXPECT_EQ(r.err, "rtrl-train: checkpoint '" + in(dir, "sweep-seed6.ckpt") +
                       "': it holds seed 6 of a sweep: resume it with --seeds 6\n");
  r = train({"--seeds", "6", "--resume", in(dir, "run.ckpt"), "--examples", "200", "--quiet"});
  EXPECT_EQ(r.status, kExitFile);
  EXPECT_EQ(r.err, "rtrl-train: checkpoint '" + in(dir, "run-seed6.ckpt") +
                       "': it holds a single run: resume it without --seeds\n");
  // Both still measure alike.
  EXPECT_EQ(train({"--evaluate", in(dir, "sweep-seed6.ckpt")}).status, 0);
}

// An output of --resume or --evaluate that is the checkpoint read, by any
// name, is a usage error, and the checkpoint stays as it was; --save may
// replace it.
TEST(Resume, AnOutputThatIsTheCheckpointIsAUsageError) {
  ScratchDir dir;
  const std::string file = in(dir, "run.ckpt");
  ASSERT_EQ(train({"--seed", "6", "--hidden", "2", "--report", "50", "--examples", "100", "--save",
                   file, "--quiet"})
                .status,
            0);
  ASSERT_EQ(train({"--seeds", "6,7", "--hidden", "2", "--report", "50", "--examples", "100",
                   "--save", in(dir, "sweep.ckpt"), "--quiet"})
                .status,
            0);
  ASSERT_EQ(::symlink("run.ckpt", in(dir, "link.ckpt").c_str()), 0);
  const std::string sweep_file = in(dir, "sweep-seed7.ckpt");
  const std::string bytes = read_file(file), sweep_bytes = read_file(sweep_file);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--resume", file, "--examples", "200", "--csv", file},
       "--csv '" + file + "' would overwrite the input '" + file + "'"},
      {{"--resume", file, "--examples", "200", "--svg", in(dir, "link.ckpt")},
       "--svg '" + in(dir, "link.ckpt") + "' would overwrite the input '" + file + "'"},
      {{"--seeds", "6,7", "--resume", in(dir, "sweep.ckpt"), "--examples", "200", "--csv",
        sweep_file},
       "--csv '" + sweep_file + "' would overwrite the input '" + sweep_file + "'"},
      {{"--evaluate", file, "--svg", file},
       "--svg '" + file + "' would overwrite the input '" + file + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result r = train(c.args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, usage_error_text("rtrl-train", c.message));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(file), bytes);
    EXPECT_EQ(read_file(sweep_file), sweep_bytes);
  }
  EXPECT_EQ(train({"--resume", file, "--examples", "200", "--save", file, "--quiet"}).status, 0);
  EXPECT_NE(read_file(file), bytes);
}

TEST(SeedCheckpointPath, TheSeedGoesBeforeTheExtension) {
  const struct {
    const char* path;
    const char* named;
  } cases[] = {
      {"run.ckpt", "run-seed7.ckpt"}, {"runs/adder.ckpt", "runs/adder-seed7.ckpt"},
      {"adder", "adder-seed7"},       {"runs.d/adder", "runs.d/adder-seed7"},
      {".ckpt", ".ckpt-seed7"},       {"a.b.ckpt", "a.b-seed7.ckpt"},
  };
  for (const auto& c : cases) EXPECT_EQ(seed_checkpoint_path(c.path, 7), c.named) << c.path;
}

}  // namespace
