// Saving a checkpoint to a file and reading it back (the bytes themselves:
// checkpoint_file.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "train/files/atomic_file.h"
#include "train/files/checkpoint_file.h"

using checkpoint_format::kHeaderEnd;

std::string save_checkpoint(const std::string& path, const Checkpoint& checkpoint) {
  AtomicFile file(path);
  std::string error = file.Open();
  if (error.empty()) error = file.Commit(encode_checkpoint(checkpoint));
  return error;
}

namespace {

// Reads from fd until it has want bytes or the file ends; false on an
// error, with errno set.
bool read_up_to(int fd, std::string* bytes, std::uint64_t want) {
  char buffer[65536];
  while (bytes->size() < want) {
    const std::uint64_t left = want - bytes->size();
    const ssize_t n = ::read(fd, buffer, left < sizeof buffer ? left : sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string load_checkpoint(const std::string& path, Checkpoint* checkpoint) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? std::string("standard input") : "'" + path + "'";
  int fd = standard_input ? 0 : -1;
  if (!standard_input) {
    do fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return "cannot read checkpoint " + name + ": " + std::strerror(errno);
  }
  // As far as the header, then the section table, checked; only then as
  // far as the file says it goes and one byte more, so that a stream
  // without end (a device) is not read for ever and a longer file is told.
  // The bytes are kept as they arrive, never sized from what the header
  // declares: a forged header costs what the file holds, not what it says.
  std::string bytes, error;
  bool read = read_up_to(fd, &bytes, kHeaderEnd);
  const std::size_t table_end = read ? checkpoint_table_end(bytes) : 0;
  if (table_end > 0) read = read_up_to(fd, &bytes, table_end);
  if (read && table_end > 0) error = check_checkpoint_table(bytes);
  if (read && table_end > 0 && error.empty())
    read = read_up_to(fd, &bytes, checkpoint_declared_size(bytes) + 1);
  const int error_number = errno;
  if (!standard_input) ::close(fd);
  if (!read) return "cannot read checkpoint " + name + ": " + std::strerror(error_number);
  if (error.empty()) error = decode_checkpoint(bytes, checkpoint);
  if (error.empty()) return error;
  // A line that begins with a verb reads on from the name.
  const bool verb = error.rfind("is ", 0) == 0 || error.rfind("goes ", 0) == 0;
  return "checkpoint " + name + (verb ? " " : ": ") + error;
}
