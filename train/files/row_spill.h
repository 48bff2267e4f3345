// One seed's CSV rows while they wait for their turn in the file of a sweep,
// in bounded memory.
#pragma once

#include <string>

#include "train/files/atomic_file.h"

// The rows are kept in memory up to kMemoryBytes; past that they go on into a
// temporary file of their own in a directory given, made private and
// exclusive and removed at once (exit_cleanup.h), so that it has no name:
// whatever ends the process, nothing is left behind. Every call returns an
// empty string, or a one-line error.
class RowSpill {
 public:
  static constexpr size_t kMemoryBytes = 64 * 1024;

  explicit RowSpill(std::string directory) : directory_(std::move(directory)) {}
  ~RowSpill();
  RowSpill(const RowSpill&) = delete;
  RowSpill& operator=(const RowSpill&) = delete;

  // Appends text after the rows so far.
  std::string Add(const std::string& text);
  // Writes every row so far, in order, into file.
  std::string CopyTo(AtomicFile* file);
  // The bytes of the rows so far.
  size_t Size() const { return file_bytes_ + buffer_.size(); }
  // Keeps the first bytes of the rows alone (at most Size()); those after
  // them go.
  std::string Cut(size_t bytes);
  // The first bytes of the rows (at most Size()) into *text.
  std::string ReadFirst(size_t bytes, std::string* text) const;

 private:
  std::string Fail(int error) const;

  std::string directory_;
  std::string buffer_;     // the rows not yet in the temporary file
  int fd_ = -1;            // the temporary file; -1: not made yet
  size_t file_bytes_ = 0;  // the bytes in it
};
