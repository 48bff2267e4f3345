/*
 * Writes a text to a temporary file beside the target and renames it over the target once all
 * bytes are written. Open has to succeed before Commit, which writes to the descriptor that Open
 * leaves in fd_. The destructor closes and removes whatever fd_ and temp_ still hold, so an error
 * path can simply return.
 */
#include "train/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::string AtomicFile::Open() {
  struct stat info;
  if (::stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return "cannot write '" + path_ + "': " + std::strerror(EISDIR);
  std::string name = path_ + ".tmp-XXXXXX";
  int fd = ::mkstemp(&name[0]);
  if (fd < 0) return "cannot write '" + path_ + "': " + std::strerror(errno);
  fd_ = fd;
  temp_ = name;
  // mkstemp makes the file private; the result gets the usual permissions.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  return std::string();
}

std::string AtomicFile::Commit(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "cannot write '" + path_ + "': " + std::strerror(n < 0 ? errno : EIO);
    p += n;
    left -= static_cast<size_t>(n);
  }
  int fd = fd_;
  // Cleared before the close, so that the destructor does not close the same number again if this
  // close fails.
  fd_ = -1;
  if (::close(fd) != 0) return "cannot write '" + path_ + "': " + std::strerror(errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0)
    return "cannot write '" + path_ + "': " + std::strerror(errno);
  temp_.clear();
  return std::string();
}
