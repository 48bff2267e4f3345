// The CSV file and the checkpoint saved as one pair: a save that fails
// leaves both as they were, and a run resumed with the same --csv goes on
// with the rows that its checkpoint was saved with, or refuses a file that
// does not begin with them. (The kills between the two files of a save:
// tests/e2e/saved_pairs.sh.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "tests/train/runs/command_line.h"
#include "tests/train/train_support.h"
#include "train/files/checkpoint_file.h"
#include "train/files/crc32c.h"
#include "train/files/exit_cleanup.h"
#include "train/output/csv.h"
#include "train/runs/checkpoint.h"
#include "train/runs/checkpoint_fields.h"
#include "train/runs/curve_reader.h"

namespace {

// The lines of a CSV text up to the row at examples (the header kept).
std::string rows_up_to(const std::string& csv, long long examples) {
  std::string kept;
  for (const std::string& line : lines_in(csv)) {
    const std::vector<std::string> fields = split(line, ',');
    if (line.rfind("seed,", 0) != 0 && std::stoll(fields.at(1)) > examples) break;
    kept += line + "\n";
  }
  return kept;
}

// The record of a checkpoint's CSV text, or a text that says why not.
std::string record_of(const std::string& path) {
  Checkpoint c;
  std::string error = load_checkpoint(path, &c);
  CsvRecord record;
  if (error.empty() && !read_csv_record(c, path, &record, &error)) return "no record";
  if (!error.empty()) return error;
  return std::to_string(record.bytes) + " bytes, " + std::to_string(record.checksum);
}
std::string record_of_text(const std::string& text) {
  return std::to_string(text.size()) + " bytes, " +
         std::to_string(crc32c(text.data(), text.size()));
}

// A CSV text without its speed and its planned examples: the rows of a
// first part name the examples that part was made for, those of the run in
// one go its total (the last row of each says the total).
std::string without_speed_or_plan(const std::string& csv) {
  std::string kept;
  for (const std::string& line : lines_in(csv)) {
    std::vector<std::string> fields = split(line, ',');
    if (fields.size() == 14) fields.erase(fields.begin() + 11);
    if (fields.size() > 5) fields.erase(fields.begin() + 5);
    for (size_t k = 0; k < fields.size(); ++k) kept += (k > 0 ? "," : "") + fields[k];
    kept += "\n";
  }
  return kept;
}
std::string last_field(const std::string& csv) {
  const std::vector<std::string> lines = lines_in(csv);
  return lines.empty() ? std::string() : split(lines.back(), ',')[11];
}

struct ContinueCase {
  const char* name;
  long long saved_at;  // the examples of the first part (a row every 500)
  long long total;     // the examples of the resumed run and of the one go
  // What the file under the name holds when the run resumes, from the file
  // that the first part saved and the file of the one go.
  std::string (*file)(const std::string& saved, const std::string& one);
};

// Resumed with the CSV file that its checkpoint was saved with, a run goes
// on with that file: its rows before the checkpoint's example are kept,
// those after it, which a kill between the two renames of a save leaves,
// are written again; the file at the end is that of the run in one go
// (the speed aside), and the checkpoint at the end records it.
TEST(SavedPair, ARunGoesOnWithTheFileItWasSavedWith) {
  const ContinueCase cases[] = {
      {"the file as saved", 1500, 3000, [](const std::string& s, const std::string&) { return s; }},
      {"rows after the save, as a kill leaves them", 1500, 3000,
       [](const std::string& s, const std::string& one) {
         return s + rows_up_to(one, 2500).substr(rows_up_to(one, 1500).size());
       }},
      {"half a row after the save", 1500, 3000,
       [](const std::string& s, const std::string& one) {
         return s + rows_up_to(one, 2000).substr(rows_up_to(one, 1500).size(), 7);
       }},
      // The short last row of the first part is not a row of the one go.
      {"saved after a short row", 1250, 3000,
       [](const std::string& s, const std::string&) { return s; }},
      // Nothing left to train: the short row stays in the file.
      {"resumed at its short end", 1250, 1250,
       [](const std::string& s, const std::string&) { return s; }},
      {"resumed at its end", 1500, 1500,
       [](const std::string& s, const std::string&) { return s; }},
  };
  for (const ContinueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::vector<std::string> setting = {"--seed",   "5",   "--hidden", "3",
                                              "--report", "500", "--quiet"};
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.end(), setting.begin(), setting.end());
      return more;
    };
    const std::string rows = in(dir, "rows.csv"), one_csv = in(dir, "one.csv");
    ASSERT_EQ(train(with({"--examples", std::to_string(c.total), "--csv", one_csv})).status, 0);
    const Result first = train(with({"--examples", std::to_string(c.saved_at), "--csv", rows,
                                     "--save", in(dir, "first.ckpt")}));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string saved = read_file(rows);
    EXPECT_EQ(record_of(in(dir, "first.ckpt")),
              record_of_text(c.saved_at % 500 == 0 ? saved : rows_up_to(saved, 1000)))
        << "the record of the rows before the checkpoint's example";
    ASSERT_TRUE(write_file(rows, c.file(saved, read_file(one_csv))));

    const Result rest =
        train({"--resume", in(dir, "first.ckpt"), "--examples", std::to_string(c.total), "--csv",
               rows, "--save", in(dir, "rest.ckpt"), "--quiet"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(rest.err, "");
    const std::string whole = read_file(rows);
    EXPECT_EQ(without_speed_or_plan(whole),
              without_speed_or_plan(c.saved_at == c.total ? saved : read_file(one_csv)));
    EXPECT_EQ(last_field(whole), std::to_string(c.total));
    EXPECT_EQ(record_of(in(dir, "rest.ckpt")),
              record_of_text(c.total % 500 == 0 ? whole : rows_up_to(whole, 1000)));
    EXPECT_EQ(listing(dir.path), "first.ckpt\none.csv\nrest.ckpt\nrows.csv\n");
  }
}

// A file under the name that does not begin with the checkpoint's rows is
// not one it was saved with: one line, status 1, and nothing is trained or
// written; the file stays as it was.
// A run or a sweep saved by an rtrl-train of before the task and
// truncation columns goes on with its file in the file's own form: the
// rows after the save have no such columns either, so that the file keeps
// one width and --summarize reads it (as add and 1).
TEST(SavedPair, AFileOfBeforeTheTaskColumnsGoesOnInItsForm) {
  // The rows without speed, planned examples, task and truncation.
  auto figures = [](const std::string& csv, size_t width) {
    std::string kept;
    for (const std::string& line : lines_in(csv)) {
      std::vector<std::string> fields = split(line, ',');
      EXPECT_EQ(fields.size(), width) << line;
      fields.resize(12);
      fields.erase(fields.begin() + 11);
      fields.erase(fields.begin() + 5);
      for (size_t k = 0; k < fields.size(); ++k) kept += (k > 0 ? "," : "") + fields[k];
      kept += "\n";
    }
    return kept;
  };
  // The text without the last two columns, as an older rtrl-train wrote it.
  auto older = [](const std::string& csv) {
    std::string text;
    for (const std::string& line : lines_in(csv)) {
      std::vector<std::string> fields = split(line, ',');
      fields.resize(12);
      for (size_t k = 0; k < fields.size(); ++k) text += (k > 0 ? "," : "") + fields[k];
      text += "\n";
    }
    return text;
  };
  for (const bool sweep : {false, true}) {
    SCOPED_TRACE(sweep ? "a sweep" : "a run");
    ScratchDir dir;
    const std::vector<std::string> seeds = sweep ? std::vector<std::string>{"--seeds", "2-3"}
                                                 : std::vector<std::string>{"--seed", "2"};
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.end(), {"--hidden", "3", "--report", "250", "--quiet"});
      more.insert(more.end(), seeds.begin(), seeds.end());
      return more;
    };
    ASSERT_EQ(train(with({"--examples", "1000", "--csv", in(dir, "one.csv")})).status, 0);
    ASSERT_EQ(
        train(with({"--examples", "500", "--csv", in(dir, "a.csv"), "--save", in(dir, "a.ckpt")}))
            .status,
        0);
    // The file and each checkpoint's record of it as an older build made them.
    const std::string text = older(read_file(in(dir, "a.csv")));
    ASSERT_EQ(text.rfind(csv_header_before_tasks(), 0), 0u);
    ASSERT_TRUE(write_file(in(dir, "a.csv"), text));
    for (const std::string& seed :
         sweep ? std::vector<std::string>{"2", "3"} : std::vector<std::string>{""}) {
      const std::string path = in(dir, seed.empty() ? "a.ckpt" : "a-seed" + seed + ".ckpt");
      Checkpoint c;
      ASSERT_EQ(load_checkpoint(path, &c), "");
      // A run records its whole file; a seed of a sweep its own rows.
      std::string recorded = text;
      if (!seed.empty()) {
        recorded.clear();
        for (const std::string& line : lines_in(text))
          if (line.rfind(seed + ",", 0) == 0) recorded += line + "\n";
      }
      for (CheckpointSection& section : c.sections)
        if (section.name == "csv") {
          section.fields.clear();
          section.AddInteger("bytes", static_cast<std::int64_t>(recorded.size()));
          section.AddInteger("checksum", crc32c(recorded.data(), recorded.size()));
        }
      ASSERT_EQ(save_checkpoint(path, c), "");
    }
    std::vector<std::string> resume = {"--resume", in(dir, "a.ckpt"), "--examples", "1000",
                                       "--csv",    in(dir, "a.csv"),  "--quiet"};
    if (sweep) resume.insert(resume.end(), {"--seeds", "2-3"});
    const Result rest = train(resume);
    ASSERT_EQ(rest.status, 0) << rest.err;
    const std::string continued = read_file(in(dir, "a.csv"));
    EXPECT_EQ(continued.rfind(csv_header_before_tasks(), 0), 0u);
    EXPECT_EQ(figures(continued, 12), figures(read_file(in(dir, "one.csv")), 14));
    CurveReader reader(false);
    std::FILE* file = std::fopen(in(dir, "a.csv").c_str(), "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(reader.Read(file, "a.csv"), "") << "--summarize reads it";
    std::fclose(file);
  }
}

TEST(SavedPair, AFileNotSavedWithIsRefused) {
  ScratchDir dir;
  const std::string rows = in(dir, "rows.csv"), state = in(dir, "run.ckpt");
  ASSERT_EQ(train({"--seed", "5", "--hidden", "3", "--report", "500", "--examples", "1500", "--csv",
                   rows, "--save", state, "--quiet"})
                .status,
            0);
  const std::string saved = read_file(rows);
  ASSERT_EQ(train({"--seed", "6", "--hidden", "3", "--report", "500", "--examples", "1500", "--csv",
                   in(dir, "other.csv"), "--quiet"})
                .status,
            0);
  const std::string other = read_file(in(dir, "other.csv"));
  std::string changed = saved;
  // A digit of the last row's accuracy, the last of its fifth field.
  size_t at = changed.rfind('\n', changed.size() - 2) + 1;
  for (int field = 0; field < 5; ++field) at = changed.find(',', at) + 1;
  changed[at - 2] ^= 1;
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"its last row cut", rows_up_to(saved, 1000)},
      {"its last byte cut", saved.substr(0, saved.size() - 1)},
      {"a figure changed", changed},
      {"another seed's rows", other},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file(rows, c.file));
    const Result r = train({"--resume", state, "--examples", "3000", "--csv", rows, "--save",
                            in(dir, "rest.ckpt"), "--quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rtrl-train: cannot continue '" + rows +
                         "': it does not begin with the rows of checkpoint '" + state + "'\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(rows), c.file);
    EXPECT_EQ(listing(dir.path), "other.csv\nrows.csv\nrun.ckpt\n");
  }
}

// A checkpoint that records no CSV rows (saved without --csv, or by an
// earlier rtrl-train) cannot tell which rows a file under the name would
// lose: a run or a sweep resumed from it refuses an existing file, and
// leaves it as it was; a new file gets the rows after the checkpoint.
TEST(SavedPair, WithoutARecordAnExistingFileIsRefused) {
  const struct {
    const char* name;
    std::vector<std::string> seeds;  // the sweep's options, none for a run
    std::string state;               // the checkpoint named in the line
  } cases[] = {
      {"a run", {}, "run.ckpt"},
      {"a sweep", {"--seeds", "1-2"}, "run-seed1.ckpt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string rows = in(dir, "rows.csv");
    std::vector<std::string> first = {"--hidden",   "3",    "--report", "500",
                                      "--examples", "1500", "--save",   in(dir, "run.ckpt"),
                                      "--quiet"};
    first.insert(first.end(), c.seeds.begin(), c.seeds.end());
    ASSERT_EQ(train(first).status, 0);
    ASSERT_TRUE(write_file(rows, "the rows of another run\n"));
    std::vector<std::string> rest = {
        "--resume", in(dir, "run.ckpt"), "--examples", "2500", "--csv", rows, "--quiet"};
    rest.insert(rest.end(), c.seeds.begin(), c.seeds.end());
    const Result r = train(rest);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rtrl-train: cannot continue '" + rows + "': checkpoint '" + in(dir, c.state) +
                         "' holds no record of the CSV rows it was saved with\n");
    EXPECT_EQ(read_file(rows), "the rows of another run\n");

    ASSERT_EQ(std::remove(rows.c_str()), 0);
    const Result fresh = train(rest);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    std::string examples;
    for (const std::string& line : lines_in(read_file(rows)))
      examples += split(line, ',').at(1) + " ";
    EXPECT_EQ(examples, c.seeds.empty() ? "examples 2000 2500 " : "examples 2000 2500 2000 2500 ");
  }
}

// The rows of a sweep's CSV text of seed (its examples from above to
// at most up_to), and the header when seed is 0.
std::string seed_rows(const std::string& csv, unsigned seed, long long above = 0,
                      long long up_to = kMaxCount) {
  std::string kept;
  for (const std::string& line : lines_in(csv)) {
    const std::vector<std::string> fields = split(line, ',');
    if (line.rfind("seed,", 0) == 0
            ? seed == 0
            : std::stoul(fields.at(0)) == seed && std::stoll(fields.at(1)) > above &&
                  std::stoll(fields.at(1)) <= up_to)
      kept += line + "\n";
  }
  return kept;
}
// The file of a sweep of seeds 1-3: the header, then each seed's rows of
// saved up to the examples given for it.
std::string seeds_up_to(const std::string& saved, const std::vector<long long>& examples) {
  std::string file = seed_rows(saved, 0);
  for (unsigned seed = 1; seed <= 3; ++seed)
    file += seed_rows(saved, seed, 0, examples.at(seed - 1));
  return file;
}

struct SweepContinueCase {
  const char* name;
  long long saved_at, total;  // as in ContinueCase
  // The examples of each seed's last row in the file when the sweep
  // resumes, its rows after the save those of the one go; empty: the file
  // as saved.
  std::vector<long long> rows;
};

// A sweep resumed with the CSV file that its seeds' checkpoints were saved
// with goes on with it: each seed's rows in it are checked against its own
// checkpoint, cut back to it and continued, and the file at the end is that
// of the sweep in one go.
TEST(SavedPair, ASweepGoesOnWithTheFileItWasSavedWith) {
  const SweepContinueCase cases[] = {
      {"the file as saved", 1500, 3000, {}},
      {"some seeds' rows after the save, as kills leave them", 1500, 3000, {2500, 1500, 3000}},
      {"saved after a short row", 1250, 3000, {}},
      {"resumed at its short end", 1250, 1250, {}},
  };
  for (const SweepContinueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::vector<std::string> setting = {"--seeds", "1-3",      "--jobs", "2",      "--hidden",
                                              "3",       "--report", "500",    "--quiet"};
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.end(), setting.begin(), setting.end());
      return more;
    };
    const std::string rows = in(dir, "rows.csv"), one_csv = in(dir, "one.csv");
    ASSERT_EQ(train(with({"--examples", std::to_string(c.total), "--csv", one_csv})).status, 0);
    const Result first = train(with({"--examples", std::to_string(c.saved_at), "--csv", rows,
                                     "--save", in(dir, "first.ckpt")}));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string saved = read_file(rows);
    if (!c.rows.empty()) {
      std::string file = seed_rows(saved, 0);
      for (unsigned seed = 1; seed <= 3; ++seed)
        file += seed_rows(saved, seed) +
                seed_rows(read_file(one_csv), seed, c.saved_at, c.rows.at(seed - 1));
      ASSERT_TRUE(write_file(rows, file));
    }

    const Result rest = train({"--seeds", "1-3", "--jobs", "3", "--resume", in(dir, "first.ckpt"),
                               "--examples", std::to_string(c.total), "--csv", rows, "--quiet"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(rest.err, "");
    EXPECT_EQ(without_speed_or_plan(read_file(rows)),
              without_speed_or_plan(c.saved_at == c.total ? saved : read_file(one_csv)));
  }
}

// A sweep's file that does not hold every seed's rows as its checkpoint
// recorded them is refused, in one line that names the checkpoint, before
// any seed trains (one job: seed 1 would train and save first), and is
// left as it was, and so are the checkpoints.
TEST(SavedPair, ASweepFileNotSavedWithIsRefused) {
  ScratchDir dir;
  const std::string rows = in(dir, "rows.csv"), state = in(dir, "run.ckpt");
  ASSERT_EQ(train({"--seeds", "1-3", "--hidden", "3", "--report", "500", "--examples", "1500",
                   "--csv", rows, "--save", state, "--quiet"})
                .status,
            0);
  const std::string saved = read_file(rows);
  std::vector<std::string> checkpoints;
  for (const char* name : {"run-seed1.ckpt", "run-seed2.ckpt", "run-seed3.ckpt"})
    checkpoints.push_back(read_file(in(dir, name)));
  const std::string all =
      "the checkpoints '" + in(dir, "run-seed1.ckpt") + "' to '" + in(dir, "run-seed3.ckpt") + "'";
  const struct {
    const char* name;
    std::string file;
    std::string whose;  // in the line
  } cases[] = {
      {"seed 2's last row cut", seeds_up_to(saved, {1500, 1000, 1500}),
       "checkpoint '" + in(dir, "run-seed2.ckpt") + "'"},
      {"seed 3's rows gone", seeds_up_to(saved, {1500, 1500, 0}),
       "checkpoint '" + in(dir, "run-seed3.ckpt") + "'"},
      {"a row of seed 4", saved + "4" + lines_in(saved).at(1).substr(1) + "\n", all},
      {"no header", saved.substr(saved.find('\n') + 1), all},
      {"empty", "", all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file(rows, c.file));
    const Result r = train({"--seeds", "1-3", "--jobs", "1", "--resume", state, "--examples",
                            "3000", "--csv", rows, "--save", state, "--quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rtrl-train: cannot continue '" + rows +
                         "': it does not begin with the rows of " + c.whose + "\n");
    EXPECT_EQ(read_file(rows), c.file);
    EXPECT_EQ(listing(dir.path), "rows.csv\nrun-seed1.ckpt\nrun-seed2.ckpt\nrun-seed3.ckpt\n");
    for (size_t k = 0; k < 3; ++k)
      EXPECT_EQ(read_file(in(dir, "run-seed" + std::to_string(k + 1) + ".ckpt")), checkpoints[k])
          << "seed " << k + 1 << "'s checkpoint";
  }
}

// A save of --save-every whose checkpoint cannot be written (a full disk,
// here /dev/full) leaves the CSV file as it was too: the rows of that save
// never go under the name without the state of the same example.
TEST(SavedPair, AFailedSaveLeavesTheCsvFileAsItWas) {
  struct stat info;
  if (::stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode))
    GTEST_SKIP() << "no /dev/full here, the device that is always full";
  ScratchDir dir;
  const std::string rows = in(dir, "rows.csv");
  ASSERT_TRUE(write_file(rows, "the rows before\n"));
  const Result r = train({"--seed", "5", "--hidden", "3", "--report", "500", "--examples", "3000",
                          "--save-every", "500", "--save", "/dev/full", "--csv", rows, "--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rtrl-train: cannot write '/dev/full': No space left on device\n");
  EXPECT_EQ(read_file(rows), "the rows before\n");
  EXPECT_EQ(listing(dir.path), "rows.csv\n");
}

// A resumed sweep's save puts under the CSV file's name the rows of the
// seeds that have not saved again yet as their checkpoints record them,
// beside its own: here seed 2's first save fails (its checkpoint is the
// full device) after seed 1 trained and saved with one job, and the files
// then under the names, seed 1's new checkpoint with seeds 2 and 3's
// first, go on to the sweep in one go.
TEST(SavedPair, AResumedSweepSaveKeepsOtherSeedsRows) {
  struct stat info;
  if (::stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode))
    GTEST_SKIP() << "no /dev/full here, the device that is always full";
  ScratchDir dir;
  const std::string rows = in(dir, "rows.csv"), one = in(dir, "one.csv");
  const std::vector<std::string> setting = {"--seeds",  "1-3", "--hidden", "3",
                                            "--report", "500", "--quiet"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), setting.begin(), setting.end());
    return more;
  };
  ASSERT_EQ(train(with({"--examples", "3000", "--csv", one})).status, 0);
  ASSERT_EQ(
      train(with({"--examples", "1500", "--csv", rows, "--save", in(dir, "run.ckpt")})).status, 0);
  const std::string saved = read_file(rows);
  ASSERT_EQ(::symlink("/dev/full", in(dir, "next-seed2.ckpt").c_str()), 0);
  const Result r =
      train({"--seeds", "1-3", "--jobs", "1", "--resume", in(dir, "run.ckpt"), "--examples", "3000",
             "--save-every", "500", "--save", in(dir, "next.ckpt"), "--csv", rows, "--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rtrl-train: cannot write '" + in(dir, "next-seed2.ckpt") +
                       "': No space left on device\n");
  EXPECT_EQ(without_speed_or_plan(read_file(rows)),
            without_speed_or_plan(seed_rows(saved, 0) + seed_rows(read_file(one), 1) +
                                  seed_rows(saved, 2) + seed_rows(saved, 3)));
  ASSERT_EQ(std::rename(in(dir, "next-seed1.ckpt").c_str(), in(dir, "run-seed1.ckpt").c_str()), 0);
  const Result rest = train({"--seeds", "1-3", "--resume", in(dir, "run.ckpt"), "--examples",
                             "3000", "--csv", rows, "--quiet"});
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(without_speed_or_plan(read_file(rows)), without_speed_or_plan(read_file(one)));
}

}  // namespace

namespace {

struct StopCase {
  const char* name;
  int signal;          // 0: the save of a later seed fails instead
  unsigned full_seed;  // then the seed whose checkpoint is the full device
};

// Whether a temporary file of the CSV file in dir holds the row of seed 1
// at examples: its rows are in the file that a signal would keep.
bool seed_one_kept(const std::string& dir, long long examples) {
  const std::string last = "1," + std::to_string(examples) + ",";
  for (const std::string& name : entries(dir))
    if (name.rfind("rows.csv.rtrl-train-unfinished-", 0) == 0)
      for (const std::string& line : lines_in(read_file(dir + "/" + name)))
        if (line.rfind(last, 0) == 0) return true;
  return false;
}

// A resumed sweep that goes on with its CSV file without --save-every,
// stopped after a seed finished, by a signal or by the failed save of a
// later seed, keeps in that file the rows of the seeds finished, each
// whole, then those of the others as they were when it began, in seed
// order, as its notice says; with the finished seeds' new checkpoints in
// place, resuming again goes on to the sweep in one go.
TEST(SavedPairDeathTest, AStoppedSweepKeepsEverySeedsRows) {
  struct stat info;
  if (::stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode))
    GTEST_SKIP() << "no /dev/full here, the device that is always full";
  const StopCase cases[] = {
      {"seed 2's save fails", 0, 2},
      {"seed 3's save fails", 0, 3},
      {"SIGTERM after a seed finished", SIGTERM, 0},
      {"SIGHUP after a seed finished", SIGHUP, 0},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string rows = in(dir, "rows.csv"), one = in(dir, "one.csv");
    // A signal needs seeds long enough to come while the later ones train.
    const std::string total = c.signal != 0 ? "40000" : "3000";
    const std::vector<std::string> setting = {"--seeds",  "1-3", "--hidden", "4",
                                              "--report", "500", "--quiet"};
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.end(), setting.begin(), setting.end());
      return more;
    };
    ASSERT_EQ(train(with({"--examples", total, "--csv", one})).status, 0);
    ASSERT_EQ(
        train(with({"--examples", "1500", "--csv", rows, "--save", in(dir, "run.ckpt")})).status,
        0);
    const std::string saved = read_file(rows);
    const std::string full = in(dir, "next-seed" + std::to_string(c.full_seed) + ".ckpt");
    if (c.full_seed != 0) ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    const std::vector<std::string> resume = {"--seeds",    "1-3",
                                             "--jobs",     "1",
                                             "--resume",   in(dir, "run.ckpt"),
                                             "--examples", total,
                                             "--save",     in(dir, "next.ckpt"),
                                             "--csv",      rows,
                                             "--quiet"};
    const std::string rest_of =
        "; seeds? [23](-3)? ha(s|ve) the rows (it|they) had when the "
        "sweep began\n";
    if (c.signal == 0) {
      const Result r = train(resume);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "rtrl-train: cannot write '" + full + "': No space left on device\n" +
                           "rtrl-train: '" + rows + "' holds the rows of " +
                           (c.full_seed == 2 ? "seed 1, each whole; seeds 2-3 have the rows they"
                                             : "seeds 1-2, each whole; seed 3 has the rows it") +
                           " had when the sweep began\n");
    } else {
      const long long last = std::stoll(total);
      EXPECT_EXIT(
          {
            exit_cleanup_install();
            std::thread([&dir, &c, last] {
              for (int k = 0; k < 20000 && !seed_one_kept(dir.path, last); ++k) usleep(1000);
              kill(getpid(), c.signal);
            }).detach();
            train(resume);
            std::_Exit(0);
          },
          testing::KilledBySignal(c.signal),
          "^rtrl-train: ended by SIG" + std::string(c.signal == SIGTERM ? "TERM" : "HUP") +
              " after [0-9]+ examples; '" + rows + "' holds the rows of seeds? 1(-2)?, each whole" +
              rest_of + "$");
    }
    // The seeds finished: those whose last row in the file is the last.
    size_t finished = 0;
    for (unsigned seed = 1; seed <= 3; ++seed)
      if (!lines_in(seed_rows(read_file(rows), seed)).empty() &&
          split(lines_in(seed_rows(read_file(rows), seed)).back(), ',').at(1) == total)
        finished = seed;
    ASSERT_GE(finished, 1u);
    ASSERT_LT(finished, 3u);
    std::string want = seed_rows(saved, 0);
    for (unsigned seed = 1; seed <= 3; ++seed)
      want += seed_rows(seed <= finished ? read_file(one) : saved, seed);
    EXPECT_EQ(without_speed_or_plan(read_file(rows)), without_speed_or_plan(want));
    for (const std::string& name : entries(dir.path))
      EXPECT_EQ(name.find("unfinished"), std::string::npos) << name;
    for (size_t seed = 1; seed <= finished; ++seed) {
      const std::string n = std::to_string(seed);
      ASSERT_EQ(std::rename(in(dir, "next-seed" + n + ".ckpt").c_str(),
                            in(dir, "run-seed" + n + ".ckpt").c_str()),
                0);
    }
    const Result rest = train({"--seeds", "1-3", "--resume", in(dir, "run.ckpt"), "--examples",
                               total, "--csv", rows, "--quiet"});
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(without_speed_or_plan(read_file(rows)), without_speed_or_plan(read_file(one)));
  }
}

}  // namespace
