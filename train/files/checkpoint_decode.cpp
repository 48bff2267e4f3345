// Reading the bytes of a checkpoint file: the prefix, the header and the
// section table first, each checked before anything is sized from it, then
// the bodies, each against its checksum before its fields are read.
#include <cstring>
#include <set>

#include "train/core/format.h"
#include "train/files/checkpoint_bytes.h"
#include "train/files/checkpoint_file.h"

using namespace checkpoint_bytes;

namespace {

// Reads the fields of one section's body, whose checksum is already right:
// only a file made by hand (or by a faulty writer) gets an error here. The
// body is bytes[begin, end), which lies in the file from byte begin + shift
// (for the messages).
std::string decode_fields(const std::string& bytes, std::size_t begin, std::size_t end,
                          std::uint64_t shift, const std::string& section, CheckpointSection* out) {
  std::set<std::string> names;
  std::size_t at = begin;
  auto bad = [&](std::size_t where, const std::string& what) {
    return format("section '%s' is malformed at byte %llu: %s", section.c_str(),
                  static_cast<unsigned long long>(where + shift), what.c_str());
  };
  while (at < end) {
    const std::size_t field_at = at;
    const std::size_t length = static_cast<unsigned char>(bytes[at]);
    if (length < 1 || length > kMaxFieldNameBytes)
      return bad(field_at,
                 format("a field name of %zu bytes (1 to %zu)", length, kMaxFieldNameBytes));
    // name, type, rank
    if (end - at < 1 + length + 2) return bad(field_at, "a field cut short");
    CheckpointField f;
    f.name = bytes.substr(at + 1, length);
    if (!good_name(f.name, kMaxFieldNameBytes))
      return bad(field_at, "a field name that is not a-z, 0-9 and '_'");
    if (!names.insert(f.name).second) return bad(field_at, "a second field '" + f.name + "'");
    at += 1 + length;
    const unsigned type = static_cast<unsigned char>(bytes[at]);
    const unsigned rank = static_cast<unsigned char>(bytes[at + 1]);
    at += 2;
    if (type < 1 || type > 3)
      return bad(field_at, format("field '%s' has type %u (1 to 3)", f.name.c_str(), type));
    f.type = static_cast<FieldType>(type);
    if (rank > 3 || (f.type == FieldType::kText && rank != 1))
      return bad(field_at, format("field '%s' has rank %u", f.name.c_str(), rank));
    if (end - at < 4 * static_cast<std::size_t>(rank))
      return bad(field_at, format("field '%s' is cut short", f.name.c_str()));
    const std::size_t width = f.type == FieldType::kText ? 1 : 8;
    // The values must be there before a vector is made for them: each
    // extent and the running product stay within the bytes left.
    const std::uint64_t room = end - at - 4 * rank;
    std::uint64_t count = 1;
    for (unsigned r = 0; r < rank; ++r) {
      const std::uint32_t e = get_u32(bytes, at + 4 * r);
      f.extents.push_back(e);
      if (e != 0 && count > room / e)
        count = room + 1;  // more than can be there
      else
        count *= e;
    }
    at += 4 * rank;
    if (count > room / width)
      return bad(field_at,
                 format("field '%s' needs more bytes than the section has", f.name.c_str()));
    switch (f.type) {
      case FieldType::kDouble:
        f.doubles.resize(count);
        for (std::uint64_t v = 0; v < count; ++v) {
          const std::uint64_t bits = get_u64(bytes, at + 8 * v);
          std::memcpy(&f.doubles[v], &bits, sizeof bits);
        }
        break;
      case FieldType::kInteger:
        f.integers.resize(count);
        for (std::uint64_t v = 0; v < count; ++v)
          f.integers[v] = static_cast<std::int64_t>(get_u64(bytes, at + 8 * v));
        break;
      case FieldType::kText: f.text = bytes.substr(at, count); break;
    }
    at += count * width;
    out->fields.push_back(std::move(f));
  }
  return std::string();
}

// The prefix: magic word, version, their checksum. Empty when sound.
std::string check_prefix(const std::string& bytes) {
  if (bytes.empty()) return "is empty, not a checkpoint";
  const std::size_t have = bytes.size() < sizeof kMagic ? bytes.size() : sizeof kMagic;
  if (std::memcmp(bytes.data(), kMagic, have) != 0)
    return "is not a checkpoint of rtrl-train (it does not begin with RTRLCKPT)";
  if (bytes.size() < kPrefixBytes)
    return format("is truncated: it ends at byte %zu, inside the prefix (bytes 0 to %zu)",
                  bytes.size(), kPrefixBytes - 1);
  if (get_u32(bytes, 12) != crc_of(bytes, 0, 12))
    return format("is damaged: the prefix (bytes 0 to %zu) fails its checksum", kPrefixBytes - 1);
  const std::uint32_t version = get_u32(bytes, 8);
  if (version != kVersion)
    return format("is a checkpoint of format version %u; this rtrl-train reads version %u", version,
                  kVersion);
  return std::string();
}

// The header after a sound prefix. Empty when sound.
std::string check_header(const std::string& bytes) {
  if (bytes.size() < kHeaderEnd)
    return format("is truncated: it ends at byte %zu, inside the header (bytes %zu to %zu)",
                  bytes.size(), kPrefixBytes, kHeaderEnd - 1);
  if (get_u32(bytes, 44) != crc_of(bytes, kPrefixBytes, 44))
    return format("is damaged: the header (bytes %zu to %zu) fails its checksum", kPrefixBytes,
                  kHeaderEnd - 1);
  return std::string();
}

// The header's figures and the section table after a sound prefix and
// header, into *read (the extents) and *places: every body's place, before
// any is read. Needs only the bytes up to the table's end, so that a file
// that declares more than it holds, or a table that fails its checksum, is
// told before the bodies are read. Empty when sound.
std::string check_table(const std::string& bytes, Checkpoint* read,
                        std::vector<CheckpointPlace>* places) {
  const std::uint32_t count = get_u32(bytes, 16);
  read->extents.ring = get_u32(bytes, 20);
  read->extents.inputs = get_u32(bytes, 24);
  read->extents.hidden = get_u32(bytes, 28);
  read->extents.outputs = get_u32(bytes, 32);
  const std::uint64_t size = get_u64(bytes, 36);
  if (count < 1 || count > kMaxSections)
    return format("the header gives %u sections (1 to %u)", count, kMaxSections);
  const CheckpointExtents& x = read->extents;
  for (auto [name, value] :
       {std::make_pair("ring", x.ring), std::make_pair("inputs", x.inputs),
        std::make_pair("hidden", x.hidden), std::make_pair("outputs", x.outputs)})
    if (value < 1 || value > kMaxExtent)
      return format("the extents do not fit: %s %u (1 to %u)", name, value, kMaxExtent);
  const std::size_t first_body = directory_end(count);
  if (bytes.size() < first_body)
    return format("is truncated: it ends at byte %zu, inside the section table (bytes %zu to %zu)",
                  bytes.size(), kHeaderEnd, first_body - 1);
  if (get_u32(bytes, first_body - 4) != crc_of(bytes, kHeaderEnd, first_body - 4))
    return format("is damaged: the section table (bytes %zu to %zu) fails its checksum", kHeaderEnd,
                  first_body - 1);
  std::uint64_t at = first_body;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t entry = kHeaderEnd + k * kDirectoryEntryBytes;
    // The name, then NUL bytes to the end of its room.
    std::string name = bytes.substr(entry, kMaxNameBytes);
    name.resize(std::strlen(name.c_str()));
    const bool padded = bytes.compare(entry + name.size(), kMaxNameBytes - name.size(),
                                      std::string(kMaxNameBytes - name.size(), '\0')) == 0;
    const std::uint64_t length = get_u64(bytes, entry + kMaxNameBytes);
    const std::uint32_t crc = get_u32(bytes, entry + kMaxNameBytes + 8);
    if (!good_name(name, kMaxNameBytes) || !padded)
      return format("section %u of the table has no proper name", k + 1);
    for (const CheckpointPlace& p : *places)
      if (p.name == name) return "the table names section '" + name + "' twice";
    if (at > size || length > size - at)
      return format("section '%s' (%llu bytes from byte %llu) goes past the file's end at %llu",
                    name.c_str(), static_cast<unsigned long long>(length),
                    static_cast<unsigned long long>(at), static_cast<unsigned long long>(size));
    places->push_back(CheckpointPlace{name, at, at + length, crc});
    at += length;
  }
  if (at != size)
    return format("the sections end at byte %llu, the header says the file does at %llu",
                  static_cast<unsigned long long>(at), static_cast<unsigned long long>(size));
  return std::string();
}

// The prefix, the header and the table of the first bytes of a file.
std::string check_front(const std::string& bytes, Checkpoint* read,
                        std::vector<CheckpointPlace>* places) {
  std::string error = check_prefix(bytes);
  if (error.empty()) error = check_header(bytes);
  if (error.empty()) error = check_table(bytes, read, places);
  return error;
}

// The body of the section at place, from byte at of bytes on: checked
// against its checksum, then its fields read.
std::string decode_body(const std::string& bytes, std::size_t at, const CheckpointPlace& place,
                        CheckpointSection* section) {
  const std::size_t end = at + static_cast<std::size_t>(place.end - place.begin);
  if (crc_of(bytes, at, end) != place.checksum)
    return format("is damaged: section '%s' (bytes %llu to %llu) fails its checksum",
                  place.name.c_str(), static_cast<unsigned long long>(place.begin),
                  static_cast<unsigned long long>(place.end - 1));
  return decode_fields(bytes, at, end, place.begin - at, place.name, section);
}

}  // namespace

std::uint64_t checkpoint_declared_size(const std::string& first_bytes) {
  if (!check_prefix(first_bytes).empty() || !check_header(first_bytes).empty()) return 0;
  return get_u64(first_bytes, 36);
}

std::size_t checkpoint_table_end(const std::string& first_bytes) {
  if (!check_prefix(first_bytes).empty() || !check_header(first_bytes).empty()) return 0;
  const std::uint32_t count = get_u32(first_bytes, 16);
  return count < 1 || count > kMaxSections ? 0 : directory_end(count);
}

std::string check_checkpoint_table(const std::string& first_bytes) {
  Checkpoint read;
  std::vector<CheckpointPlace> places;
  return check_front(first_bytes, &read, &places);
}

std::uint64_t checkpoint_digest(const std::string& first_bytes) {
  const std::size_t end = checkpoint_table_end(first_bytes);
  if (end == 0 || first_bytes.size() < end) return 0;
  // The header's checksum and the table's, each of bytes that it covers
  // (a checksum taken over its own bytes too would be the same for all).
  return static_cast<std::uint64_t>(get_u32(first_bytes, kHeaderEnd - 4)) << 32 |
         get_u32(first_bytes, end - 4);
}

std::string checkpoint_places(const std::string& first_bytes, CheckpointExtents* extents,
                              std::vector<CheckpointPlace>* places) {
  Checkpoint read;
  std::vector<CheckpointPlace> found;
  const std::string error = check_front(first_bytes, &read, &found);
  if (!error.empty()) return error;
  *extents = read.extents;
  *places = std::move(found);
  return error;
}

std::string decode_checkpoint_section(const std::string& body, const CheckpointPlace& place,
                                      CheckpointSection* section) {
  CheckpointSection read(place.name);
  const std::string error = decode_body(body, 0, place, &read);
  if (error.empty()) *section = std::move(read);
  return error;
}

std::string decode_checkpoint(const std::string& bytes, Checkpoint* checkpoint) {
  Checkpoint read;
  std::vector<CheckpointPlace> places;
  std::string error = check_front(bytes, &read, &places);
  if (!error.empty()) return error;
  const std::uint64_t size = get_u64(bytes, 36);
  if (bytes.size() < size) {
    for (const CheckpointPlace& p : places)
      if (p.end > bytes.size())
        return format(
            "is truncated: it ends at byte %zu of %llu, inside section '%s' (bytes "
            "%llu to %llu)",
            bytes.size(), static_cast<unsigned long long>(size), p.name.c_str(),
            static_cast<unsigned long long>(p.begin), static_cast<unsigned long long>(p.end - 1));
  }
  if (bytes.size() > size)
    return format("goes on past its end: it declares %llu bytes",
                  static_cast<unsigned long long>(size));

  for (const CheckpointPlace& p : places) {
    CheckpointSection section(p.name);
    error = decode_body(bytes, p.begin, p, &section);
    if (!error.empty()) return error;
    read.sections.push_back(std::move(section));
  }
  *checkpoint = std::move(read);
  return std::string();
}
