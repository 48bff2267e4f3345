// Saving a checkpoint to a file and reading it back (the bytes themselves:
// checkpoint_file.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Reads size bytes from byte at of fd into *bytes; false when they are
// not all there or cannot be read.
bool read_at(int fd, std::uint64_t at, std::uint64_t size, std::string* bytes) {
  bytes->assign(static_cast<std::size_t>(size), '\0');
  for (std::uint64_t done = 0; done < size;) {
    const ssize_t n = ::pread(fd, &(*bytes)[done], static_cast<std::size_t>(size - done),
                              static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

// The line of what is wrong with the file called name: a line that begins
// with a verb reads on from the name.
std::string about(const std::string& name, const std::string& error) {
  const bool verb = error.rfind("is ", 0) == 0 || error.rfind("goes ", 0) == 0;
  return "checkpoint " + name + (verb ? " " : ": ") + error;
}

int open_checkpoint(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string load_checkpoint(const std::string& path, Checkpoint* checkpoint,
                            std::uint64_t* digest) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? std::string("standard input") : "'" + path + "'";
  int fd = standard_input ? 0 : -1;
  if (!standard_input) {
    fd = open_checkpoint(path);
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
  if (!error.empty()) return about(name, error);
  if (digest != nullptr) *digest = checkpoint_digest(bytes);
  return error;
}

std::string load_checkpoint_sections(const std::string& path,
                                     const std::vector<std::string>& sections,
                                     Checkpoint* checkpoint, std::uint64_t* digest) {
  const std::string name = "'" + path + "'";
  const int fd = open_checkpoint(path);
  if (fd < 0) return "cannot read checkpoint " + name + ": " + std::strerror(errno);
  // The front as load_checkpoint reads it, its table checked; then, when
  // the file is as long as it declares, the bodies named, each no larger
  // than the file (whose length the table's sum was checked against).
  std::string front, error;
  bool read = read_up_to(fd, &front, kHeaderEnd);
  const std::size_t table_end = read ? checkpoint_table_end(front) : 0;
  if (table_end > 0) read = read_up_to(fd, &front, table_end);
  Checkpoint part;
  std::vector<CheckpointPlace> places;
  struct stat info;
  bool whole = !read || table_end == 0 ||
               !checkpoint_places(front, &part.extents, &places).empty() ||
               ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
               static_cast<std::uint64_t>(info.st_size) != checkpoint_declared_size(front);
  for (const CheckpointPlace& place : places) {
    if (whole || !error.empty()) break;
    if (std::find(sections.begin(), sections.end(), place.name) == sections.end()) continue;
    std::string body;
    // A file cut short since its length was taken: the whole reader tells.
    whole = !read_at(fd, place.begin, place.end - place.begin, &body);
    part.sections.emplace_back();
    if (!whole) error = decode_checkpoint_section(body, place, &part.sections.back());
  }
  ::close(fd);
  if (!whole && !error.empty()) return about(name, error);
  std::uint64_t read_digest = whole ? 0 : checkpoint_digest(front);
  if (whole) {
    // Anything else that is wrong, said as the whole file's reader says it.
    Checkpoint all;
    error = load_checkpoint(path, &all, &read_digest);
    if (!error.empty()) return error;
    part = Checkpoint();
    part.extents = all.extents;
    for (CheckpointSection& section : all.sections)
      if (std::find(sections.begin(), sections.end(), section.name) != sections.end())
        part.sections.push_back(std::move(section));
  }
  *checkpoint = std::move(part);
  *digest = read_digest;
  return std::string();
}
