// The saves of a single run: its checkpoint file, and a save of the CSV
// rows so far together with the checkpoint of the same example.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "train/files/atomic_file.h"
#include "train/runs/checkpoint.h"

// The checkpoint file of a run, open from the start so that a bad path
// fails before the work; each save puts one in place and opens the next.
class CSaveFile {
 public:
  CSaveFile(std::string path, std::FILE* out, std::FILE* err)
      : path_(std::move(path)), out_(out), err_(err) {}
  std::string Open();
  // Writes the checkpoint whole under its temporary name.
  std::string Write(const Checkpoint& checkpoint);
  // Puts the checkpoint written in place; with more saves to come, opens
  // the next.
  std::string Place(bool more);

 private:
  std::string path_;
  std::FILE* out_;
  std::FILE* err_;
  std::unique_ptr<AtomicFile> file_;
};

// A save of the CSV rows so far (csv: null without a CSV file) and the
// checkpoint of the same example: both are written whole under their
// temporary names first, so that a failure to write either (a full disk)
// leaves both names as they were at the save before; then the CSV file is
// put in place and right after it the checkpoint. The checkpoint records
// the CSV bytes it goes with, so that a kill between the two renames
// leaves a CSV file whose first bytes are those of the checkpoint, which
// a run resumed with the same --csv cuts back to.
std::string save_pair(AtomicFile* csv, CSaveFile& save, const Checkpoint& checkpoint, bool more);
