#include "train/files/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "train/files/crc32c.h"
#include "train/files/exit_cleanup.h"
#include "train/files/file_names.h"

namespace {

// Text waits in memory up to this much before it goes into the temporary file.
constexpr size_t kBufferBytes = 64 * 1024;

// The temporary file's name after the target's, the X's made unique by
// mkstemp. Only a kill that no handler sees (SIGKILL, a power cut) leaves
// one behind, and then its name says what it is: an unfinished file of
// rtrl-train, safe to remove.
constexpr const char* kUnfinishedName = "rtrl-train-unfinished-XXXXXX";

// Writes all of data to fd; 0, or the error that stopped it.
int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

AtomicFile::AtomicFile(std::string path, std::FILE* standard_output, std::FILE* standard_error)
    : path_(std::move(path)), standard_output_(standard_output), standard_error_(standard_error) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (temp_slot_ >= 0) {
    ::unlink(temp_.c_str());
    exit_cleanup_release(temp_slot_);
  }
}

std::string AtomicFile::Fail(int error) const {
  if (stream_ != nullptr && stream_ == standard_output_)
    return std::string("cannot write to standard output: ") + std::strerror(error);
  if (stream_ != nullptr)
    return std::string("cannot write to standard error: ") + std::strerror(error);
  return "cannot write '" + path_ + "': " + std::strerror(error);
}

std::string AtomicFile::Open() {
  if (path_ == "-") {
    stream_ = standard_output_;
    exit_cleanup_note_in_place();
    return std::string();
  }
  struct stat info;
  if (::stat(path_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Fail(EISDIR);
    // The file that a standard stream already writes to (/dev/stdout, say)
    // is written through that stream.
    for (std::FILE* stream : {standard_output_, standard_error_})
      if (stream_writes_to(stream, info)) {
        stream_ = stream;
        exit_cleanup_note_in_place();
        return std::string();
      }
    if (!S_ISREG(info.st_mode)) {
      // A device, a FIFO, a terminal: written in place, never replaced.
      int fd;
      do fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      while (fd < 0 && errno == EINTR);
      if (fd < 0) return Fail(errno);
      fd_ = fd;
      exit_cleanup_note_in_place();
      return std::string();
    }
  }
  const bool exists = ::stat(path_.c_str(), &info) == 0;
  if (!exists && errno == ELOOP) return Fail(ELOOP);
  // The file at the end of a chain of symbolic links is replaced (or made),
  // the links stay.
  const int chain = chain_end(path_, &target_);
  if (chain != 0) return Fail(chain);
  if (exists && ::access(target_.c_str(), W_OK) != 0) return Fail(errno);

  std::string name;
  int slot = -1;
  temp_template_ = target_ + "." + kUnfinishedName;
  int fd = exit_cleanup_mkstemp(temp_template_, &name, &slot);
  if (fd < 0 && errno == ENAMETOOLONG) {
    // The name itself fits, the suffix does not: the suffix alone beside it.
    const std::string directory = directory_of(target_);
    temp_template_ = (directory == "/" ? "" : directory) + "/" + kUnfinishedName;
    fd = exit_cleanup_mkstemp(temp_template_, &name, &slot);
  }
  if (fd < 0) return Fail(errno);
  fd_ = fd;
  temp_ = name;
  temp_slot_ = slot;
  // mkstemp makes the file private; the result gets the permission bits of
  // the file it replaces, or the usual ones.
  mode_t mode;
  if (exists) {
    mode = info.st_mode & 0777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  mode_ = mode;
  replaces_ = exists;
  if (::fchmod(fd_, mode) != 0) return Fail(errno);
  return std::string();
}

std::string AtomicFile::ScratchDirectory() const {
  if (temp_slot_ >= 0) return directory_of(temp_);
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
}

std::string AtomicFile::WriteOut(const char* data, size_t size) {
  if (stream_ != nullptr) {
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, stream_) != size) return Fail(errno ? errno : EIO);
    if (std::fflush(stream_) != 0) return Fail(errno ? errno : EIO);
    return std::string();
  }
  const int error = write_all(fd_, data, size);
  return error == 0 ? std::string() : Fail(error);
}

std::string AtomicFile::Write(const std::string& text) {
  if (temp_slot_ < 0) return WriteOut(text.data(), text.size());
  buffer_ += text;
  if (buffer_.size() < kBufferBytes) return std::string();
  std::string error = WriteOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return error;
}

std::string AtomicFile::Commit(const std::string& text) {
  std::string error = Finish(text);
  return error.empty() ? Place() : error;
}

std::string AtomicFile::Finish(const std::string& text) {
  std::string error = Write(text);
  if (!error.empty()) return error;
  if (stream_ != nullptr || fd_ < 0) return std::string();
  if (!buffer_.empty()) {
    error = WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!error.empty()) return error;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno);
  return std::string();
}

std::string AtomicFile::Place() {
  if (temp_slot_ < 0) return std::string();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(errno);
  exit_cleanup_release(temp_slot_);
  temp_slot_ = -1;
  return std::string();
}

PendingFile::~PendingFile() {
  if (slot_ < 0) return;
  ::unlink(temp_.c_str());
  exit_cleanup_release(slot_);
}

std::string PendingFile::Place() {
  if (slot_ < 0) return std::string();
  if (::rename(temp_.c_str(), target_.c_str()) != 0)
    return "cannot write '" + path_ + "': " + std::strerror(errno);
  exit_cleanup_release(slot_);
  slot_ = -1;
  return std::string();
}

std::string AtomicFile::Copy(const std::string& extra, PendingFile* pending) {
  if (temp_slot_ < 0) return std::string();  // written in place, as it comes
  if (!buffer_.empty()) {
    std::string error = WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!error.empty()) return error;
  }
  std::string name;
  int slot = -1;
  int copy = exit_cleanup_mkstemp(temp_template_, &name, &slot);
  if (copy < 0) return Fail(errno);
  // The copy is made whole; on any failure it goes, and the temporary file
  // is as it was.
  auto fail = [&](int error) {
    if (copy >= 0) ::close(copy);
    ::unlink(name.c_str());
    exit_cleanup_release(slot);
    return Fail(error);
  };
  char block[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    if (const int error = write_all(copy, block, static_cast<size_t>(n))) return fail(error);
    at += n;
  }
  if (const int error = write_all(copy, extra.data(), extra.size())) return fail(error);
  if (::fchmod(copy, mode_) != 0) return fail(errno);
  const int closed = ::close(copy);
  copy = -1;
  if (closed != 0) return fail(errno);
  // A copy made before and not placed gives way to this one.
  PendingFile discarded;
  std::swap(discarded.slot_, pending->slot_);
  std::swap(discarded.temp_, pending->temp_);
  pending->path_ = path_;
  pending->temp_ = name;
  pending->target_ = target_;
  pending->slot_ = slot;
  return std::string();
}

std::string AtomicFile::KeepOnSignal(const std::string& ending) {
  if (temp_slot_ < 0) return std::string();
  if (!buffer_.empty()) {
    std::string error = WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!error.empty()) return error;
  }
  exit_cleanup_keep_on_signal(temp_slot_, target_, ending);
  return std::string();
}

std::string AtomicFile::CopyKeptOnSignal(const std::string& extra, const std::string& ending,
                                         PendingFile* copy) {
  const std::string error = Copy(extra, copy);
  if (error.empty() && !copy->empty()) exit_cleanup_keep_on_signal(copy->slot_, target_, ending);
  return error;
}

namespace {

// Reads the first bytes of fd from its start in blocks, each handed to
// take; 0, or the error that stopped it (-1: the file ends before them).
template <class Take>
int read_start(int fd, std::uint64_t bytes, Take take) {
  char block[65536];
  for (std::uint64_t at = 0; at < bytes;) {
    const std::uint64_t left = bytes - at;
    const ssize_t n =
        ::pread(fd, block, left < sizeof block ? left : sizeof block, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return -1;
    if (!take(block, static_cast<size_t>(n))) return 0;
    at += static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace

std::string write_file_start(const std::string& path, std::uint64_t bytes, std::uint32_t checksum,
                             const std::string& whose, AtomicFile* file) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return "cannot read '" + path + "': " + std::strerror(errno);
  // Checked whole before any of it is written, so that a file that is not
  // the one saved with costs no write; then copied a block at a time.
  std::uint32_t crc = 0;
  int error = read_start(fd, bytes, [&crc](const char* data, size_t size) {
    crc = crc32c(data, size, crc);
    return true;
  });
  std::string written;
  if (error == 0 && crc == checksum)
    error = read_start(fd, bytes, [&written, file](const char* data, size_t size) {
      written = file->Write(std::string(data, size));
      return written.empty();
    });
  ::close(fd);
  if (error > 0) return "cannot read '" + path + "': " + std::strerror(error);
  if (error < 0 || crc != checksum)
    return "cannot continue '" + path + "': it does not begin with " + whose;
  return written;
}
