// AtomicFile's copies and its two steps of a commit: the name holds the
// text up to the last copy placed, the extra text of a copy is not in the
// file, and nothing is under the name until Place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/files.h"
#include "train/files/atomic_file.h"
#include "train/files/crc32c.h"

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The directory's names as one text, for a message that shows them all.
std::string listing(const std::string& dir) {
  std::string names;
  for (const std::string& name : entries(dir)) names += name + "\n";
  return names;
}

// Copy, then Place: what Keep of the save of --save-every does.
bool keep(AtomicFile& file, const std::string& extra = std::string()) {
  PendingFile copy;
  return file.Copy(extra, &copy) == "" && copy.Place() == "";
}

TEST(AtomicFileCopy, TheNameHoldsTheTextUpToTheLastCopyPlaced) {
  ScratchDir dir;
  const std::string path = dir.path + "/rows.csv";
  AtomicFile file(path);
  ASSERT_EQ(file.Open(), "");
  ASSERT_EQ(file.Write("one\n"), "");
  EXPECT_FALSE(exists(path));
  ASSERT_TRUE(keep(file));
  EXPECT_EQ(read_file(path), "one\n");
  ASSERT_EQ(file.Write("two\n"), "");
  EXPECT_EQ(read_file(path), "one\n");
  ASSERT_TRUE(keep(file, "and more\n"));
  EXPECT_EQ(read_file(path), "one\ntwo\nand more\n");
  ASSERT_EQ(file.Write("three\n"), "");
  ASSERT_EQ(file.Commit(), "");
  EXPECT_EQ(read_file(path), "one\ntwo\nthree\n") << "the extra of a copy is not in the file";
  EXPECT_EQ(listing(dir.path), "rows.csv\n");

  // Ended without a commit, as by a failure: the last copy stays under the
  // name and the temporary file goes.
  {
    AtomicFile again(path);
    ASSERT_EQ(again.Open(), "");
    ASSERT_EQ(again.Write("x\n"), "");
    ASSERT_TRUE(keep(again));
    ASSERT_EQ(again.Write("y\n"), "");
  }
  EXPECT_EQ(read_file(path), "x\n");
  EXPECT_EQ(listing(dir.path), "rows.csv\n");
}

// A copy or a finished file not yet placed leaves the name as it was, and
// goes when its owner does: so a save of two files that fails in the second
// leaves both as they were.
TEST(AtomicFileCopy, NothingIsUnderTheNameBeforePlace) {
  ScratchDir dir;
  const std::string rows = dir.path + "/rows.csv", state = dir.path + "/run.ckpt";
  ASSERT_TRUE(write_file(rows, "old rows\n"));
  ASSERT_TRUE(write_file(state, "old state\n"));
  {
    AtomicFile csv(rows), checkpoint(state);
    ASSERT_EQ(csv.Open(), "");
    ASSERT_EQ(checkpoint.Open(), "");
    ASSERT_EQ(csv.Write("new rows\n"), "");
    PendingFile copy;
    ASSERT_EQ(csv.Copy("", &copy), "");
    EXPECT_FALSE(copy.empty());
    ASSERT_EQ(checkpoint.Finish("new state\n"), "");
    EXPECT_EQ(read_file(rows), "old rows\n");
    EXPECT_EQ(read_file(state), "old state\n");
    EXPECT_EQ(entries(dir.path).size(), 5u) << listing(dir.path);
  }
  EXPECT_EQ(read_file(rows), "old rows\n");
  EXPECT_EQ(read_file(state), "old state\n");
  EXPECT_EQ(listing(dir.path), "rows.csv\nrun.ckpt\n");

  AtomicFile checkpoint(state);
  ASSERT_EQ(checkpoint.Open(), "");
  ASSERT_EQ(checkpoint.Finish("new state\n"), "");
  EXPECT_EQ(read_file(state), "old state\n");
  ASSERT_EQ(checkpoint.Place(), "");
  EXPECT_EQ(read_file(state), "new state\n");
  EXPECT_EQ(listing(dir.path), "rows.csv\nrun.ckpt\n");
}

// The start of a file is written only when it is the one checked: a file
// shorter or other than its checksum says is refused, and nothing written.
TEST(AtomicFileStart, WrittenOnlyWhenItsChecksumFits) {
  ScratchDir dir;
  const std::string path = dir.path + "/rows.csv";
  const std::string saved = "header\nrow 1\n";
  const std::uint32_t checksum = crc32c(saved.data(), saved.size());
  const struct {
    std::string file;
    std::string error;  // empty: continued
  } cases[] = {
      {saved, ""},
      {saved + "row 2\n", ""},
      {"header\nrow 1", "cannot continue '" + path + "': it does not begin with the rows"},
      {"header\nrow 2\n", "cannot continue '" + path + "': it does not begin with the rows"},
      {"", "cannot continue '" + path + "': it does not begin with the rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("file '" + c.file + "'");
    ASSERT_TRUE(write_file(path, c.file));
    AtomicFile file(path);
    ASSERT_EQ(file.Open(), "");
    EXPECT_TRUE(file.ReplacesAFile());
    EXPECT_EQ(write_file_start(path, saved.size(), checksum, "the rows", &file), c.error);
    if (!c.error.empty()) continue;
    ASSERT_EQ(file.Commit("row 3\n"), "");
    EXPECT_EQ(read_file(path), saved + "row 3\n");
  }
  EXPECT_EQ(write_file_start(dir.path + "/none.csv", saved.size(), checksum, "the rows", nullptr),
            "cannot read '" + dir.path + "/none.csv': No such file or directory");
}

}  // namespace
