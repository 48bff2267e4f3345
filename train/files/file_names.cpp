// What names and streams refer to (train/files/file_names.h).
#include "train/files/file_names.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool stream_writes_to(std::FILE* stream, const struct stat& info) {
  struct stat standard;
  return stream != nullptr && ::fstat(fileno(stream), &standard) == 0 &&
         same_file(info, standard) &&
         (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int chain_end(const std::string& path, std::string* end) {
  constexpr int kMaxLinks = 40;  // Linux's own limit
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat info;
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *end = at;
      return 0;
    }
    if (links == kMaxLinks) return ELOOP;
    char named[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), named, sizeof named - 1);
    if (n <= 0) {
      *end = at;
      return 0;
    }
    named[n] = '\0';
    at = named[0] == '/' ? std::string(named) : directory_of(at) + "/" + named;
  }
}

std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string name = real;
  std::free(real);
  return name;
}

std::string output_identity(const std::string& path, std::FILE* standard_output) {
  struct stat info;
  if (path == "-") return "standard output";
  if (::stat(path.c_str(), &info) == 0) {
    if (stream_writes_to(standard_output, info)) return "standard output";
    return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }
  // Not there yet: the name at the end of its links, its directory resolved.
  std::string end;
  if (chain_end(path, &end) != 0) return "name " + path;
  const size_t slash = end.rfind('/');
  const std::string base = slash == std::string::npos ? end : end.substr(slash + 1);
  return "name " + resolved(directory_of(end)) + "/" + base;
}

namespace {
// The file of info, unless it is a device: a terminal or /dev/null can be
// read and written at once without harm to either.
std::string identity_of(const struct stat& info) {
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return std::string();
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}
}  // namespace

std::string file_identity(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? identity_of(info) : std::string();
}

std::string stream_identity(std::FILE* stream) {
  struct stat info;
  return stream != nullptr && ::fstat(fileno(stream), &info) == 0 ? identity_of(info)
                                                                  : std::string();
}
