#include "train/files/row_spill.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "train/files/exit_cleanup.h"

namespace {

// Writes all of size bytes, or returns false with errno set.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so Fail is given one to report.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One file made at a time: the threads of a sweep share the slots of exit_cleanup.
std::mutex making;

}  // namespace

RowSpill::~RowSpill() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RowSpill::Fail(int error) const {
  return "cannot keep the rows of a seed in a temporary file in '" + directory_ +
         "': " + std::strerror(error);
}

std::string RowSpill::Add(const std::string& text) {
  buffer_ += text;
  // Tested after the append: 65535 bytes stay in memory, and one more sends all 65536 to the file.
  if (buffer_.size() < kMemoryBytes) return std::string();
  if (fd_ < 0) {
    std::lock_guard<std::mutex> hold(making);
    std::string name;
    int slot = -1;
    const int fd = exit_cleanup_mkstemp(directory_ + "/.rtrl-train-rows-XXXXXX", &name, &slot);
    if (fd < 0) return Fail(errno);
    // Removed at once: the file lives on, without a name, until it is closed.
    const int removed = ::unlink(name.c_str());
    const int error = errno;
    exit_cleanup_release(slot);
    // Stored before the result of unlink is looked at, so that the destructor closes the
    // descriptor on that path too.
    fd_ = fd;
    if (removed != 0) return Fail(error);
  }
  if (!write_all(fd_, buffer_.data(), buffer_.size())) return Fail(errno);
  file_bytes_ += buffer_.size();
  buffer_.clear();
  return std::string();
}

std::string RowSpill::ReadFirst(size_t bytes, std::string* text) const {
  text->clear();
  const size_t from_file = bytes < file_bytes_ ? bytes : file_bytes_;
  text->resize(from_file);
  for (size_t at = 0; at < from_file;) {
    // pread leaves the file offset at the end, where the next write of Add must go on.
    const ssize_t n = ::pread(fd_, &(*text)[at], from_file - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(n < 0 ? errno : EIO);
    at += static_cast<size_t>(n);
  }
  // With 70000 bytes in the file and 70010 asked for, 10 come from the buffer.
  const size_t from_buffer = bytes - from_file;
  text->append(buffer_, 0, from_buffer < buffer_.size() ? from_buffer : buffer_.size());
  return std::string();
}

std::string RowSpill::Cut(size_t bytes) {
  if (bytes >= Size()) return std::string();
  if (bytes >= file_bytes_) {
    buffer_.resize(bytes - file_bytes_);
    return std::string();
  }
  // Into the file: the rows after go from it, and the next write lands
  // right after those kept.
  buffer_.clear();
  if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(bytes), SEEK_SET) < 0)
    return Fail(errno);
  file_bytes_ = bytes;
  return std::string();
}

std::string RowSpill::CopyTo(AtomicFile* file) {
  if (fd_ >= 0) {
    std::string chunk(kMemoryBytes, '\0');
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, &chunk[0], chunk.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(errno);
      if (n == 0) break;
      at += n;
      std::string error = file->Write(chunk.substr(0, static_cast<size_t>(n)));
      if (!error.empty()) return error;
    }
    ::close(fd_);
    // Keeps the destructor from closing the descriptor a second time.
    fd_ = -1;
    file_bytes_ = 0;
  }
  std::string error = file->Write(buffer_);
  buffer_.clear();
  return error;
}
