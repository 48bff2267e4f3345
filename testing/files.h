// Files for the tests: a scratch folder that goes away with its files, and
// whole files and streams read into a string.
#pragma once

#include <cstdio>
#include <set>
#include <string>

// A fresh directory under $TMPDIR (or /tmp), removed with its files at the
// end of its scope. path is empty when it could not be made.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
};

// The names in a directory, "." and ".." left out; none when it cannot be read.
std::set<std::string> entries(const std::string& dir);

// The whole of a file; empty when it cannot be opened.
std::string read_file(const std::string& path);
// The whole of a stream, from its start.
std::string read_stream(std::FILE* f);
// Makes or replaces a file with the bytes; false when it cannot be written.
bool write_file(const std::string& path, const std::string& bytes);
