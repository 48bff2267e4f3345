// The files a run writes: every kind of target, the failure paths, and no
// temporary left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process/parsed_arguments.h"
#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/files/atomic_file.h"
#include "train/files/exit_cleanup.h"
#include "train/output/csv.h"
#include "train/runs/run.h"
#include "train/runs/trainer.h"

namespace {

// A file name fails here in two ways: a directory on its path is missing, or a directory already
// holds the name. Each is tried as the CSV and as the SVG, since the two could take different
// paths through the code.
TEST(TrainFiles, UnwritablePathsFailWithOneAndLeaveNothing) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir.path + "/taken").c_str(), 0755), 0);
  const std::string missing = dir.path + "/no/such/dir/rows.csv";
  const std::string taken = dir.path + "/taken";
  const struct {
    // named is the path that the error line must quote. In the last case that is the SVG, although
    // the CSV could have been written.
    std::string csv, svg, named;
  } cases[] = {
      {missing, "", missing},
      {"", missing, missing},
      {taken, "", taken},
      {"", taken, taken},
      // The good file of a failing run is not written either.
      {dir.path + "/good.csv", taken, taken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("csv '" + c.csv + "' svg '" + c.svg + "'");
    TrainOptions o = short_run(50, 25, 3, 1);
    o.csv = c.csv;
    o.svg = c.svg;
    const RunResult r = run(o);
    EXPECT_EQ(r.status, 1);
    // find() giving 0 means that the text begins with this prefix. The reason after the colon is
    // left open because it differs between a missing directory and a directory in the way.
    EXPECT_EQ(r.err.find("rtrl-train: cannot write '" + c.named + "': "), 0u) << r.err;
    // Exactly one newline, so the failure is told once and no table or second message follows it
    // on standard error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "") << "fails before the training";
    // The set also proves that good.csv is absent in the last case: a file that could be written
    // must wait until the other one is known to be writable.
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"taken"});
    // Looks inside the directory too, where a temporary or a file moved into it would otherwise go
    // unnoticed.
    EXPECT_TRUE(entries(taken).empty());
  }
}

// The CSV has an old file to replace and the SVG is new, so one successful run covers both ways a
// target can start out.
TEST(TrainFiles, WrittenFilesLeaveNoTemporaryAndReplaceOld) {
  ScratchDir dir;
  const std::string csv = dir.path + "/rows.csv";
  ASSERT_TRUE(write_file(csv, "old content\n"));
  TrainOptions o = short_run(50, 25, 3, 1);
  o.csv = csv;
  o.svg = dir.path + "/curve.svg";
  ASSERT_EQ(run(o).status, 0);
  EXPECT_EQ(entries(dir.path), (std::set<std::string>{"rows.csv", "curve.svg"}));
  // rfind with position 0 tries a match only at the start, so this is a test for a prefix. The old
  // text would fail it, which proves the content was replaced.
  EXPECT_EQ(read_file(csv).rfind("seed,examples,", 0), 0u);
  struct stat info;
  ASSERT_EQ(::stat(o.svg.c_str(), &info), 0);
  // A file from mkstemp has mode 0600, and 0600 & 0044 is 0. With a umask of 022 a new file should
  // get 0644, where the mask leaves 0044. The SVG is the one to test, as it had no earlier file
  // whose mode could be kept.
  EXPECT_NE(info.st_mode & 0044, 0u) << "not left private like a temporary file";
}

// What only a kill that no handler sees can leave behind says what it is:
// each output's temporary file is NAME.rtrl-train-unfinished-XXXXXX (the
// suffix alone for a name too long for it), in the output's directory, and
// Commit puts it under the name. Then a run killed with SIGKILL while it
// trains leaves one such file for each of its outputs, and nothing else.
TEST(TrainFiles, TemporariesAreNamedUnfinished) {
  const std::string long_name = std::string(240, 'n') + ".csv";  // too long for the suffix
  const std::string suffix = "rtrl-train-unfinished-";
  for (const std::string& name : {std::string("rows.csv"), long_name}) {
    SCOPED_TRACE(name.substr(0, 20));
    ScratchDir dir;
    AtomicFile file(dir.path + "/" + name);
    ASSERT_EQ(file.Open(), "");
    ASSERT_EQ(file.Write("rows\n"), "");
    const std::set<std::string> made = entries(dir.path);
    ASSERT_EQ(made.size(), 1u);
    const std::string prefix = name == long_name ? suffix : name + "." + suffix;
    EXPECT_EQ(made.begin()->rfind(prefix, 0), 0u) << *made.begin();
    EXPECT_EQ(made.begin()->size(), prefix.size() + 6) << *made.begin();
    ASSERT_EQ(file.Commit(), "");
    EXPECT_EQ(entries(dir.path), std::set<std::string>{name});
    EXPECT_EQ(read_file(dir.path + "/" + name), "rows\n");
  }

  ScratchDir dir;
  TrainOptions o = short_run(1000000000, 1000, 3, 1);
  o.csv = dir.path + "/rows.csv";
  o.svg = dir.path + "/curve.svg";
  o.save = dir.path + "/run.ckpt";
  o.save_every = 1000;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::FILE* null = std::fopen("/dev/null", "w");
    run_train(o, null, null, nullptr);
    std::_Exit(0);
  }
  // Killed once its rows have been kept at least once.
  for (int k = 0; k < 1000 && entries(dir.path).count("rows.csv") == 0; ++k) usleep(10000);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  std::set<std::string> left = entries(dir.path);
  EXPECT_EQ(left.count("rows.csv"), 1u);
  left.erase("rows.csv");
  left.erase("run.ckpt");
  std::set<std::string> outputs;
  for (const std::string& name : left) {
    const size_t at = name.find("." + suffix);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_EQ(name.size(), at + 1 + suffix.size() + 6) << name;
    outputs.insert(name.substr(0, at));
  }
  EXPECT_EQ(outputs, (std::set<std::string>{"rows.csv", "curve.svg", "run.ckpt"}));
}

// Ctrl-C at once, before the first example: the real handler's notice, the
// process ended by SIGINT, and no file.
TEST(TrainFilesDeathTest, AnInterruptedRunWritesNoFile) {
  ScratchDir dir;
  TrainOptions o = short_run(1000000, 100, 3, 1);
  o.csv = dir.path + "/rows.csv";
  o.svg = dir.path + "/curve.svg";
  // The statement runs in a child process, so the signal ends the child and not the test program.
  // If the signal did not end it, _Exit(0) would give a normal exit, which KilledBySignal rejects.
  EXPECT_EXIT(
      {
        exit_cleanup_install();
        raise(SIGINT);
        run_train(o, stdout, stderr, nullptr);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT),
      "^rtrl-train: interrupted after 0 examples; no file written\n$");
  // Checked in the parent after the child has ended. The child ends without running destructors,
  // so an empty directory is not the work of its copy of ScratchDir.
  EXPECT_TRUE(entries(dir.path).empty());
}

// The CSV that a short run writes: its header and one line per row.
std::vector<std::string> csv_lines(const std::string& text) { return split(text, '\n'); }

// A file the run writes, of any kind, and what must hold afterwards.
struct FileCase {
  // Shown by SCOPED_TRACE with a failure, to tell which row of the table it came from.
  const char* name;
  // Makes what the case needs in dir and points the options at it.
  std::function<void(const std::string& dir, TrainOptions* o)> setup;
  // The status run() must return: 0 for success, 1 for a file that cannot be written, 2 for a
  // usage error.
  int status;
  // Called after the run, while the scratch directory still exists.
  std::function<void(const std::string& dir, const RunResult& r)> check;
};

// With follow the type is that of the file at the end of any links; without it, that of the name
// itself. A link to /dev/null is thus S_IFCHR with follow and S_IFLNK without. A path that cannot
// be examined gives false for every kind.
bool is_kind(const std::string& path, mode_t kind, bool follow = true) {
  struct stat info;
  return (follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 &&
         (info.st_mode & S_IFMT) == kind;
}

// Drops the file type and keeps the permission bits: 0100640 becomes 0640. Links are followed, and
// a missing file gives 0, which none of the expected modes equals.
mode_t mode_of(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The mode is set by fchmod after opening, because fopen applies the umask: under 022 a new file
// could never get 0666. A failed ASSERT here returns only from this helper, so the caller has to
// look for the failure itself.
void make_file(const std::string& path, const char* text, mode_t mode) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "w"), std::fclose);
  ASSERT_TRUE(f);
  std::fputs(text, f.get());
  ASSERT_EQ(::fchmod(fileno(f.get()), mode), 0);
}

// Every kind of target: regular files go through a temporary file and a
// rename; what is not a regular file is written in place and stays what it
// is. Devices are reached through links in the scratch directory, so that a
// fault can replace only the link, never the device.
TEST(TrainFiles, EveryKindOfTargetIsWrittenTheWayItNeeds) {
  // 200 examples with a row every 50 make 4 rows. With the header the CSV has rows + 1 = 5 lines.
  const int rows = 4;     // short_run(200, 50, ...)
  std::string fifo_text;  // what the FIFO's reader got
  std::thread reader;
  // File names are commonly limited to 255 bytes. This one has 250 + 4 = 254, so a suffix of just
  // two characters is already too much.
  const std::string long_name = std::string(250, 'n') + ".csv";  // 254: fits, the suffix does not
  const FileCase cases[] = {
      {"a FIFO with a reader",
       [&](const std::string& dir, TrainOptions* o) {
         const std::string fifo = dir + "/fifo";
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         // Opening a FIFO blocks until the other end is opened too, so the reader needs its own
         // thread while the run writes. The path is captured by value because it is local to this
         // setup function, which returns before the thread ends; fifo_text lives as long as the
         // test.
         reader = std::thread([fifo, &fifo_text] {
           std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(fifo.c_str(), "rb"),
                                                             std::fclose);
           if (f) fifo_text = read_stream(f.get());
         });
         o->csv = fifo;
       },
       0,
       [&](const std::string& dir, const RunResult&) {
         // The reader stops at the end of the stream, after the writer has closed. Joining first
         // makes fifo_text complete and free of a race before it is read below.
         reader.join();
         EXPECT_TRUE(is_kind(dir + "/fifo", S_IFIFO)) << "the FIFO was replaced";
         const auto lines = csv_lines(fifo_text);
         ASSERT_EQ(lines.size(), rows + 1u) << fifo_text;
         // split() removes the newline, while csv_header() includes it, so it is put back for the
         // comparison.
         EXPECT_EQ(lines[0] + "\n", csv_header());
         EXPECT_EQ(entries(dir), std::set<std::string>{"fifo"});
       }},
      {"/dev/null through a link",
       [](const std::string& dir, TrainOptions* o) {
         ASSERT_EQ(::symlink("/dev/null", (dir + "/null").c_str()), 0);
         o->csv = dir + "/null";
         o->svg = dir + "/curve.svg";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         // Two looks at one name: without following, it must still be a link; followed, it must
         // still lead to a character device. A rename over the link would fail the first.
         EXPECT_TRUE(is_kind(dir + "/null", S_IFLNK, false)) << "the link was replaced";
         EXPECT_TRUE(is_kind(dir + "/null", S_IFCHR));
         EXPECT_EQ(entries(dir), (std::set<std::string>{"null", "curve.svg"}));
       }},
      {"/dev/full through a link: the failed write",
       [](const std::string& dir, TrainOptions* o) {
         // /dev/full can be opened, but every write to it fails with ENOSPC. The failure therefore
         // comes only when data is written or flushed, later than the open errors tested above.
         ASSERT_EQ(::symlink("/dev/full", (dir + "/full").c_str()), 0);
         o->csv = dir + "/full";
         o->svg = dir + "/curve.svg";
       },
       1,
       [](const std::string& dir, const RunResult& r) {
         // The whole text is compared, so nothing else may be on standard error.
         EXPECT_EQ(r.err,
                   "rtrl-train: cannot write '" + dir + "/full': " + std::strerror(ENOSPC) + "\n");
         EXPECT_TRUE(is_kind(dir + "/full", S_IFLNK, false));
         EXPECT_EQ(entries(dir), std::set<std::string>{"full"}) << "no SVG of a failed run";
       }},
      {"--csv -: the CSV on standard output, the table on standard error",
       [](const std::string& dir, TrainOptions* o) {
         o->csv = "-";
         o->svg = dir + "/curve.svg";
       },
       0,
       [](const std::string& dir, const RunResult& r) {
         const auto lines = csv_lines(r.out);
         // The exact count shows that no line of the table got mixed into the CSV.
         ASSERT_EQ(lines.size(), rows + 1u) << r.out;
         EXPECT_EQ(lines[0] + "\n", csv_header());
         EXPECT_EQ(r.err.rfind("# seed 1, 200 examples", 0), 0u) << r.err;
         EXPECT_NE(r.err.find("\n# done: seed 1, 200 examples"), std::string::npos) << r.err;
         EXPECT_EQ(entries(dir), std::set<std::string>{"curve.svg"});
       }},
      {"--svg -: the chart on standard output",
       [](const std::string& dir, TrainOptions* o) {
         o->svg = "-";
         o->csv = dir + "/rows.csv";
       },
       0,
       [](const std::string& dir, const RunResult& r) {
         EXPECT_EQ(r.out.rfind("<svg", 0), 0u);
         // An empty result from tag_fault means it found nothing wrong, so the chart came out
         // whole and with no table text after it that it would object to.
         EXPECT_EQ(tag_fault(r.out), "");
         EXPECT_EQ(r.err.rfind("# seed 1, 200 examples", 0), 0u) << r.err;
         EXPECT_EQ(csv_lines(read_file(dir + "/rows.csv")).size(), rows + 1u);
       }},
      {"the same file twice, by two names",
       [](const std::string& dir, TrainOptions* o) {
         // The two strings differ and neither file exists yet, so neither comparing the text nor
         // comparing inodes can show that they are the same.
         o->csv = dir + "/same";
         o->svg = dir + "/./same";
       },
       2,
       [](const std::string& dir, const RunResult& r) {
         // The message quotes the SVG path as it was given, with the "/./" still in it.
         EXPECT_EQ(r.err, usage_error_text("rtrl-train", "--csv and --svg name the same file '" +
                                                             dir + "/./same'"));
         EXPECT_EQ(r.out, "");
         EXPECT_TRUE(entries(dir).empty());
       }},
      {"the same existing file twice, through a link",
       [](const std::string& dir, TrainOptions* o) {
         make_file(dir + "/same", "old\n", 0644);
         // A relative link target is resolved from the directory of the link, so "same" means the
         // file next to it, whatever the working directory is.
         ASSERT_EQ(::symlink("same", (dir + "/link").c_str()), 0);
         o->csv = dir + "/same";
         o->svg = dir + "/link";
       },
       2,
       [](const std::string& dir, const RunResult& r) {
         EXPECT_EQ(r.err.find("rtrl-train: --csv and --svg name the same file '"), 0u) << r.err;
         // The clash has to be found before anything is written, so the old content is still
         // there.
         EXPECT_EQ(read_file(dir + "/same"), "old\n");
       }},
      {"an existing file keeps its mode (0640)",
       [](const std::string& dir, TrainOptions* o) {
         // 0640 differs from the 0600 of a temporary file and from the 0644 of a new file under
         // umask 022, so neither could pass for the kept mode.
         make_file(dir + "/rows.csv", "old\n", 0640);
         o->csv = dir + "/rows.csv";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         EXPECT_EQ(mode_of(dir + "/rows.csv"), 0640u);
         EXPECT_EQ(read_file(dir + "/rows.csv").rfind(csv_header(), 0), 0u);
       }},
      {"an existing file keeps its mode (0666, wider than the umask)",
       [](const std::string& dir, TrainOptions* o) {
         // Under umask 022 creating a file with 0666 gives 0644. The old mode can come back only
         // if it is set explicitly.
         make_file(dir + "/curve.svg", "old\n", 0666);
         o->svg = dir + "/curve.svg";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         EXPECT_EQ(mode_of(dir + "/curve.svg"), 0666u);
         EXPECT_EQ(read_file(dir + "/curve.svg").rfind("<svg", 0), 0u);
       }},
      {"a link to a regular file: the file is replaced, the link stays",
       [](const std::string& dir, TrainOptions* o) {
         make_file(dir + "/real.csv", "old\n", 0600);
         ASSERT_EQ(::symlink("real.csv", (dir + "/link.csv").c_str()), 0);
         o->csv = dir + "/link.csv";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         // Looks at the name without following it: a rename onto link.csv instead of real.csv
         // would leave a regular file here.
         EXPECT_TRUE(is_kind(dir + "/link.csv", S_IFLNK, false));
         EXPECT_EQ(read_file(dir + "/real.csv").rfind(csv_header(), 0), 0u);
         EXPECT_EQ(mode_of(dir + "/real.csv"), 0600u);
         EXPECT_EQ(entries(dir), (std::set<std::string>{"link.csv", "real.csv"}));
       }},
      {"a link to a file not there yet: the file is made, the link stays",
       [](const std::string& dir, TrainOptions* o) {
         // The link dangles: stat on it fails with ENOENT although the name exists, so it must not
         // be taken for a free name.
         ASSERT_EQ(::symlink("made.csv", (dir + "/link.csv").c_str()), 0);
         o->csv = dir + "/link.csv";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         EXPECT_TRUE(is_kind(dir + "/link.csv", S_IFLNK, false));
         EXPECT_EQ(read_file(dir + "/made.csv").rfind(csv_header(), 0), 0u);
         EXPECT_EQ(entries(dir), (std::set<std::string>{"link.csv", "made.csv"}));
       }},
      {"a chain of links to a file not there yet: the file at its end is made",
       [](const std::string& dir, TrainOptions* o) {
         ASSERT_EQ(::symlink("link2.csv", (dir + "/link1.csv").c_str()), 0);
         // This link leads back to the scratch directory itself. The chain is link1.csv,
         // link2.csv, here/made.csv, which ends at made.csv in the scratch directory, so a link in
         // the directory part has to be followed as well.
         ASSERT_EQ(::symlink(dir.c_str(), (dir + "/here").c_str()), 0);
         ASSERT_EQ(::symlink("here/made.csv", (dir + "/link2.csv").c_str()), 0);
         o->csv = dir + "/link1.csv";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         EXPECT_TRUE(is_kind(dir + "/link1.csv", S_IFLNK, false));
         EXPECT_TRUE(is_kind(dir + "/link2.csv", S_IFLNK, false));
         EXPECT_TRUE(is_kind(dir + "/made.csv", S_IFREG, false));
         EXPECT_EQ(read_file(dir + "/made.csv").rfind(csv_header(), 0), 0u);
         EXPECT_EQ(entries(dir),
                   (std::set<std::string>{"here", "link1.csv", "link2.csv", "made.csv"}));
       }},
      {"a chain of links to a file: the file is replaced, the links stay",
       [](const std::string& dir, TrainOptions* o) {
         // The mode must come from the file at the end of the chain, not from the links on the
         // way.
         make_file(dir + "/real.svg", "old\n", 0640);
         ASSERT_EQ(::symlink("link2.svg", (dir + "/link1.svg").c_str()), 0);
         ASSERT_EQ(::symlink("real.svg", (dir + "/link2.svg").c_str()), 0);
         o->svg = dir + "/link1.svg";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         EXPECT_TRUE(is_kind(dir + "/link1.svg", S_IFLNK, false));
         EXPECT_TRUE(is_kind(dir + "/link2.svg", S_IFLNK, false));
         EXPECT_EQ(read_file(dir + "/real.svg").rfind("<svg", 0), 0u);
         EXPECT_EQ(mode_of(dir + "/real.svg"), 0640u);
         EXPECT_EQ(entries(dir), (std::set<std::string>{"link1.svg", "link2.svg", "real.svg"}));
       }},
      {"a loop of links: one line, and the links stay",
       [](const std::string& dir, TrainOptions* o) {
         // Each link names the other, so following them never ends and the system reports ELOOP.
         // The SVG is a good target, yet it must not appear.
         ASSERT_EQ(::symlink("loop2", (dir + "/loop1").c_str()), 0);
         ASSERT_EQ(::symlink("loop1", (dir + "/loop2").c_str()), 0);
         o->csv = dir + "/loop1";
         o->svg = dir + "/curve.svg";
       },
       1,
       [](const std::string& dir, const RunResult& r) {
         EXPECT_EQ(r.err,
                   "rtrl-train: cannot write '" + dir + "/loop1': " + std::strerror(ELOOP) + "\n");
         EXPECT_TRUE(is_kind(dir + "/loop1", S_IFLNK, false));
         EXPECT_TRUE(is_kind(dir + "/loop2", S_IFLNK, false));
         EXPECT_EQ(entries(dir), (std::set<std::string>{"loop1", "loop2"}));
       }},
      {"two chains of links to one file not there yet",
       [](const std::string& dir, TrainOptions* o) {
         // link1 leads to made through link2, and link3 leads there directly. Since made does not
         // exist, the clash shows only when both chains are followed to their last name.
         ASSERT_EQ(::symlink("link2", (dir + "/link1").c_str()), 0);
         ASSERT_EQ(::symlink("made", (dir + "/link2").c_str()), 0);
         ASSERT_EQ(::symlink("made", (dir + "/link3").c_str()), 0);
         o->csv = dir + "/link1";
         o->svg = dir + "/link3";
       },
       2,
       [](const std::string& dir, const RunResult& r) {
         EXPECT_EQ(r.err, usage_error_text("rtrl-train", "--csv and --svg name the same file '" +
                                                             dir + "/link3'"));
         EXPECT_EQ(entries(dir), (std::set<std::string>{"link1", "link2", "link3"}));
       }},
      {"a name too long for the temporary suffix",
       [&](const std::string& dir, TrainOptions* o) { o->csv = dir + "/" + long_name; }, 0,
       [&](const std::string& dir, const RunResult& r) {
         // The run must cope without a warning. The table goes to standard output here, so
         // standard error stays empty.
         EXPECT_EQ(r.err, "");
         EXPECT_EQ(entries(dir), std::set<std::string>{long_name});
         EXPECT_EQ(csv_lines(read_file(dir + "/" + long_name)).size(), rows + 1u);
       }},
  };
  // Each case gets its own directory, so names such as link1 or rows.csv can be used again. The
  // order is setup, run, check, all before the directory goes out of scope.
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    TrainOptions o = short_run(200, 50, 3, 1);
    c.setup(dir.path, &o);
    // A failed ASSERT in a setup function only returns from that function. Without this test the
    // run would go on with a target that was never prepared.
    if (testing::Test::HasFatalFailure()) {
      if (reader.joinable()) reader.join();
      continue;
    }
    const RunResult r = run(o);
    EXPECT_EQ(r.status, c.status) << r.err;
    c.check(dir.path, r);
    // The FIFO case has already joined in its check, and joining twice throws, hence the question
    // first. A thread still joinable when it is destroyed would end the program.
    if (reader.joinable()) reader.join();
  }
}

// The file that standard output already writes to, named as /dev/stdout
// names it: a regular file or a pipe gets the CSV through the stream (not
// replaced, not opened a second time), and the table goes to standard error.
TEST(TrainFiles, TheFileOfStandardOutputIsWrittenThroughIt) {
  for (bool pipe_out : {false, true}) {
    SCOPED_TRACE(pipe_out ? "a pipe" : "a regular file");
    int ends[2] = {-1, -1};
    std::FILE* out = nullptr;
    std::string piped;
    std::thread reader;
    if (pipe_out) {
      ASSERT_EQ(::pipe(ends), 0);
      out = ::fdopen(ends[1], "w");
      // The pipe is drained while the run writes, because a writer blocks once a pipe is full and
      // nobody reads.
      reader = std::thread([&] {
        std::FILE* in = ::fdopen(ends[0], "r");
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) piped.append(buffer, n);
        std::fclose(in);
      });
    } else {
      out = std::tmpfile();
    }
    std::FILE* err = std::tmpfile();
    TrainOptions o = short_run(200, 50, 3, 1);
    // On Linux /dev/stdout leads to /proc/self/fd/1. Here the stream given as standard output has
    // some other descriptor, so the path is built from its number.
    o.csv = "/proc/self/fd/" + std::to_string(fileno(out));
    const int status = run_train(o, out, err, nullptr);
    // Read before closing, as a file from tmpfile() is deleted when it is closed.
    const std::string table = read_stream(err);
    std::fclose(err);
    std::string text;
    if (pipe_out) {
      // The order matters: the reader sees the end of the pipe only after the write end is closed,
      // so joining first would wait forever. piped may be read only after the join.
      std::fclose(out);
      reader.join();
      text = piped;
    } else {
      text = read_stream(out);
      std::fclose(out);
    }
    EXPECT_EQ(status, 0) << table;
    const auto lines = csv_lines(text);
    // The header and 200 / 50 = 4 rows. Rows written twice, or table lines in the same stream,
    // would change the count.
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0] + "\n", csv_header());
    EXPECT_EQ(table.rfind("# seed 1, 200 examples", 0), 0u) << table;
  }
}

// /dev/null itself, for a user who may not write in /dev: as root a fault
// would replace the device, so the case runs only without root.
TEST(TrainFiles, DevNullAsTheTargetOfAUser) {
  if (::geteuid() == 0) GTEST_SKIP() << "as root a fault would replace /dev/null";
  TrainOptions o = short_run(100, 50, 3, 1);
  o.csv = "/dev/null";
  const RunResult r = run(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_kind("/dev/null", S_IFCHR));
}

// A failed write to standard output: one line, status 1, no file.
TEST(TrainFiles, FailedWriteToOutputEndsWithOneAndNoFile) {
  ScratchDir dir;
  TrainOptions o = short_run(200, 50, 3, 1);
  o.csv = dir.path + "/rows.csv";
  o.svg = dir.path + "/curve.svg";
  // Opening succeeds; the error appears only once the buffered output reaches the device, so the
  // run has to notice failed writes and flushes.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  const int status = run_train(o, full, err, nullptr);
  const std::string text = read_stream(err);
  std::fclose(full);
  std::fclose(err);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(text, std::string("rtrl-train: cannot write to standard output: ") +
                      std::strerror(ENOSPC) + "\n");
  // Both targets were writable, so it is the failure of standard output alone that must keep them
  // from being made.
  EXPECT_TRUE(entries(dir.path).empty());
}

}  // namespace
