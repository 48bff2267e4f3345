// Feeds the checkpoint reader any bytes and checks what it makes of them:
//   - bad input gives one line, not empty, without a line end, and leaves
//     the checkpoint that the reader was given as it was;
//   - input that it takes is exactly the bytes that the writer makes of
//     what it read (one way to write each checkpoint, so nothing of the
//     input was skipped or guessed), and declares its own size.
// Random bytes hardly ever pass a checksum, so the first byte of the input
// chooses: odd, the rest goes in as it is; even, its checksums are made
// right first (as the file's table says where they are), so that the
// checks behind them are reached too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "train/files/checkpoint_file.h"
#include "train/files/crc32c.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

std::uint64_t get(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int b = 0; b < width; ++b)
    v |= std::uint64_t(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
  return v;
}
void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>(v >> (8 * b));
}

// The checksums of the prefix, the header, the bodies and the table, where
// the bytes reach them.
void reseal(std::string& bytes) {
  if (bytes.size() < 16) return;
  put_u32(bytes, 12, crc32c(bytes.data(), 12));
  if (bytes.size() < 48) return;
  put_u32(bytes, 44, crc32c(bytes.data() + 16, 28));
  const std::uint64_t sections = get(bytes, 16, 4);
  if (sections == 0 || sections > 64 || 48 + 36 * sections + 4 > bytes.size()) return;
  const std::size_t table_end = 48 + 36 * sections;
  std::size_t body = table_end + 4;
  for (std::size_t k = 0; k < sections; ++k) {
    const std::uint64_t length = get(bytes, 48 + 36 * k + 24, 8);
    if (length > bytes.size() - body) break;
    put_u32(bytes, 48 + 36 * k + 32, crc32c(bytes.data() + body, length));
    body += length;
  }
  put_u32(bytes, table_end, crc32c(bytes.data() + 48, table_end - 48));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) reseal(bytes);
  Checkpoint checkpoint;
  checkpoint.extents = {3, 1, 4, 1};
  checkpoint.sections.push_back(CheckpointSection("untouched"));
  const std::string error = decode_checkpoint(bytes, &checkpoint);
  if (!error.empty()) {
    require(error.find('\n') == std::string::npos);
    require(checkpoint.extents.ring == 3 && checkpoint.extents.hidden == 4);
    require(checkpoint.sections.size() == 1 && checkpoint.sections[0].name == "untouched" &&
            checkpoint.sections[0].fields.empty());
    return 0;
  }
  require(encode_checkpoint(checkpoint) == bytes);
  require(checkpoint_declared_size(bytes) == bytes.size());
  return 0;
}
