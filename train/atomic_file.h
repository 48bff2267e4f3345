// A file written whole or not at all.
#pragma once

#include <string>

// Writes text to path through a temporary file in the same directory,
// renamed over path at the end; nothing is left under either name on
// failure. Returns an empty string, or a one-line error naming the file.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file, so that an unwritable path fails before the
  // training starts.
  std::string Open();
  // Writes the text into the temporary file and renames it to the path.
  std::string Commit(const std::string& text);

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
};
