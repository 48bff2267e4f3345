/*
 * Creates and clears scratch directories and moves whole files to and from strings as raw bytes.
 * The ScratchDir destructor finds what to delete through entries(), and read_file opens the file
 * that read_stream then drains.
 */
#include "testing/files.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

ScratchDir::ScratchDir() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps back() below valid.
  std::string pattern = tmpdir && *tmpdir ? tmpdir : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += "rtrl_test_XXXXXX";
  // mkdtemp replaces the six X's inside pattern itself, so pattern then holds the real path.
  path = ::mkdtemp(&pattern[0]) ? pattern : std::string();
}

ScratchDir::~ScratchDir() {
  if (path.empty()) return;
  // The names are collected before the first removal, so the directory does not change while it is
  // being read.
  for (const std::string& name : entries(path)) {
    std::string full = path + "/" + name;
    if (std::remove(full.c_str()) != 0) ::rmdir(full.c_str());
  }
  ::rmdir(path.c_str());
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

std::string read_stream(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

std::string read_file(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return std::string();
  return read_stream(f.get());
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that it runs even after a short write; it flushes the buffer and can
  // itself fail.
  return std::fclose(f) == 0 && written;
}
