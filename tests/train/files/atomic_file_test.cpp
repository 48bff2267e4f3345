// AtomicFile's Keep: the name holds the text up to the last Keep, and the
// extra text of a Keep is not in the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/files.h"
#include "train/files/atomic_file.h"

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

TEST(AtomicFileKeep, TheNameHoldsTheTextUpToTheLastKeep) {
  ScratchDir dir;
  const std::string path = dir.path + "/rows.csv";
  AtomicFile file(path);
  ASSERT_EQ(file.Open(), "");
  ASSERT_EQ(file.Write("one\n"), "");
  EXPECT_FALSE(exists(path));
  ASSERT_EQ(file.Keep(), "");
  EXPECT_EQ(read_file(path), "one\n");
  ASSERT_EQ(file.Write("two\n"), "");
  EXPECT_EQ(read_file(path), "one\n");
  ASSERT_EQ(file.Keep("and more\n"), "");
  EXPECT_EQ(read_file(path), "one\ntwo\nand more\n");
  ASSERT_EQ(file.Write("three\n"), "");
  ASSERT_EQ(file.Commit(), "");
  EXPECT_EQ(read_file(path), "one\ntwo\nthree\n") << "the extra of a Keep is not in the file";
  EXPECT_EQ(listing(dir.path), "rows.csv\n");

  // Ended without a commit, as by a failure: the last Keep stays under the
  // name and the temporary file goes.
  {
    AtomicFile again(path);
    ASSERT_EQ(again.Open(), "");
    ASSERT_EQ(again.Write("x\n"), "");
    ASSERT_EQ(again.Keep(), "");
    ASSERT_EQ(again.Write("y\n"), "");
  }
  EXPECT_EQ(read_file(path), "x\n");
  EXPECT_EQ(listing(dir.path), "rows.csv\n");
}

}  // namespace
