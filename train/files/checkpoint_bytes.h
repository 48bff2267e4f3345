// The byte-level pieces that the writer (checkpoint_file.cpp) and the reader
// (checkpoint_decode.cpp) of the checkpoint file share: numbers
// little-endian whatever the processor, the checksums, the names, and where
// the section table ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "train/files/checkpoint_file.h"
#include "train/files/crc32c.h"

namespace checkpoint_bytes {
using namespace checkpoint_format;

// Little-endian, whatever the processor.
inline void put_u32(std::string& out, std::uint32_t value) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
}
inline void put_u64(std::string& out, std::uint64_t value) {
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
}
inline std::uint32_t get_u32(const std::string& in, std::size_t at) {
  std::uint32_t value = 0;
  for (int b = 0; b < 4; ++b)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + b])) << (8 * b);
  return value;
}
inline std::uint64_t get_u64(const std::string& in, std::size_t at) {
  std::uint64_t value = 0;
  for (int b = 0; b < 8; ++b)
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + b])) << (8 * b);
  return value;
}
inline std::uint32_t crc_of(const std::string& bytes, std::size_t from, std::size_t to) {
  return crc32c(bytes.data() + from, to - from);
}

inline bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
inline bool good_name(const std::string& name, std::size_t most) {
  if (name.empty() || name.size() > most) return false;
  for (char c : name)
    if (!name_character(c)) return false;
  return true;
}

// The values a field's extents call for (1 for a scalar).
inline std::uint64_t value_count(const std::vector<std::uint32_t>& extents) {
  std::uint64_t count = 1;
  for (std::uint32_t e : extents) count *= e;
  return count;
}

inline std::size_t directory_end(std::uint32_t sections) {
  return kHeaderEnd + static_cast<std::size_t>(sections) * kDirectoryEntryBytes + 4;
}

}  // namespace checkpoint_bytes
