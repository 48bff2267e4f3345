#include "train/files/checkpoint_file.h"

#include <cstring>
#include <set>

#include "arrays/check.h"
#include "train/core/format.h"
#include "train/files/crc32c.h"

using namespace checkpoint_format;

// ---------------------------------------------------------------- fields

void CheckpointSection::AddDouble(const std::string& field, double value) {
  AddDoubles(field, {}, {value});
}

void CheckpointSection::AddInteger(const std::string& field, std::int64_t value) {
  AddIntegers(field, {}, {value});
}

void CheckpointSection::AddText(const std::string& field, const std::string& value) {
  CheckpointField f;
  f.name = field;
  f.type = FieldType::kText;
  f.extents = {static_cast<std::uint32_t>(value.size())};
  f.text = value;
  fields.push_back(std::move(f));
}

void CheckpointSection::AddDoubles(const std::string& field, std::vector<std::uint32_t> extents,
                                   std::vector<double> values) {
  CheckpointField f;
  f.name = field;
  f.type = FieldType::kDouble;
  f.extents = std::move(extents);
  f.doubles = std::move(values);
  fields.push_back(std::move(f));
}

void CheckpointSection::AddIntegers(const std::string& field, std::vector<std::uint32_t> extents,
                                    std::vector<std::int64_t> values) {
  CheckpointField f;
  f.name = field;
  f.type = FieldType::kInteger;
  f.extents = std::move(extents);
  f.integers = std::move(values);
  fields.push_back(std::move(f));
}

const CheckpointField* CheckpointSection::Find(const std::string& field) const {
  for (const CheckpointField& f : fields)
    if (f.name == field) return &f;
  return nullptr;
}

const CheckpointSection* Checkpoint::Find(const std::string& section) const {
  for (const CheckpointSection& s : sections)
    if (s.name == section) return &s;
  return nullptr;
}

namespace {

// ---------------------------------------------------------------- bytes

// Little-endian, whatever the processor.
void put_u32(std::string& out, std::uint32_t value) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
}
void put_u64(std::string& out, std::uint64_t value) {
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
}
std::uint32_t get_u32(const std::string& in, std::size_t at) {
  std::uint32_t value = 0;
  for (int b = 0; b < 4; ++b)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + b])) << (8 * b);
  return value;
}
std::uint64_t get_u64(const std::string& in, std::size_t at) {
  std::uint64_t value = 0;
  for (int b = 0; b < 8; ++b)
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + b])) << (8 * b);
  return value;
}
std::uint32_t crc_of(const std::string& bytes, std::size_t from, std::size_t to) {
  return crc32c(bytes.data() + from, to - from);
}

bool name_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
bool good_name(const std::string& name, std::size_t most) {
  if (name.empty() || name.size() > most) return false;
  for (char c : name)
    if (!name_character(c)) return false;
  return true;
}

// The values a field's extents call for (1 for a scalar).
std::uint64_t value_count(const std::vector<std::uint32_t>& extents) {
  std::uint64_t count = 1;
  for (std::uint32_t e : extents) count *= e;
  return count;
}

std::size_t directory_end(std::uint32_t sections) {
  return kHeaderEnd + static_cast<std::size_t>(sections) * kDirectoryEntryBytes + 4;
}

std::string encode_field(const CheckpointField& f) {
  RTRL_CHECK(good_name(f.name, kMaxFieldNameBytes));
  RTRL_CHECK(f.extents.size() <= 3);
  std::string out;
  out.push_back(static_cast<char>(f.name.size()));
  out += f.name;
  out.push_back(static_cast<char>(f.type));
  out.push_back(static_cast<char>(f.extents.size()));
  for (std::uint32_t e : f.extents) put_u32(out, e);
  const std::uint64_t count = value_count(f.extents);
  switch (f.type) {
    case FieldType::kDouble:
      RTRL_CHECK(f.doubles.size() == count);
      for (double d : f.doubles) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        put_u64(out, bits);
      }
      break;
    case FieldType::kInteger:
      RTRL_CHECK(f.integers.size() == count);
      for (std::int64_t i : f.integers) put_u64(out, static_cast<std::uint64_t>(i));
      break;
    case FieldType::kText:
      RTRL_CHECK(f.extents.size() == 1 && f.text.size() == count);
      out += f.text;
      break;
  }
  return out;
}

// ---------------------------------------------------------------- reading

// Reads the fields of one section's body, whose checksum is already right:
// only a file made by hand (or by a faulty writer) gets an error here.
std::string decode_fields(const std::string& bytes, std::size_t begin, std::size_t end,
                          const std::string& section, CheckpointSection* out) {
  std::set<std::string> names;
  std::size_t at = begin;
  auto bad = [&](std::size_t where, const std::string& what) {
    return format("section '%s' is malformed at byte %zu: %s", section.c_str(), where,
                  what.c_str());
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

}  // namespace

std::string encode_checkpoint(const Checkpoint& checkpoint) {
  const std::vector<CheckpointSection>& sections = checkpoint.sections;
  RTRL_CHECK(!sections.empty() && sections.size() <= kMaxSections);
  std::set<std::string> names;
  std::vector<std::string> bodies;
  for (const CheckpointSection& s : sections) {
    RTRL_CHECK(good_name(s.name, kMaxNameBytes));
    RTRL_CHECK(names.insert(s.name).second);
    std::set<std::string> fields;
    std::string body;
    for (const CheckpointField& f : s.fields) {
      RTRL_CHECK(fields.insert(f.name).second);
      body += encode_field(f);
    }
    bodies.push_back(std::move(body));
  }
  const CheckpointExtents& x = checkpoint.extents;
  std::uint64_t size = directory_end(static_cast<std::uint32_t>(sections.size()));
  for (const std::string& body : bodies) size += body.size();

  std::string out(kMagic, sizeof kMagic);
  put_u32(out, kVersion);
  put_u32(out, crc_of(out, 0, 12));
  put_u32(out, static_cast<std::uint32_t>(sections.size()));
  put_u32(out, x.ring);
  put_u32(out, x.inputs);
  put_u32(out, x.hidden);
  put_u32(out, x.outputs);
  put_u64(out, size);
  put_u32(out, crc_of(out, kPrefixBytes, out.size()));
  for (size_t k = 0; k < sections.size(); ++k) {
    std::string name = sections[k].name;
    name.resize(kMaxNameBytes, '\0');
    out += name;
    put_u64(out, bodies[k].size());
    put_u32(out, crc32c(bodies[k].data(), bodies[k].size()));
  }
  put_u32(out, crc_of(out, kHeaderEnd, out.size()));
  for (const std::string& body : bodies) out += body;
  RTRL_CHECK(out.size() == size);
  return out;
}

std::uint64_t checkpoint_declared_size(const std::string& first_bytes) {
  if (!check_prefix(first_bytes).empty() || !check_header(first_bytes).empty()) return 0;
  return get_u64(first_bytes, 36);
}

std::string decode_checkpoint(const std::string& bytes, Checkpoint* checkpoint) {
  std::string error = check_prefix(bytes);
  if (error.empty()) error = check_header(bytes);
  if (!error.empty()) return error;

  Checkpoint read;
  const std::uint32_t count = get_u32(bytes, 16);
  read.extents.ring = get_u32(bytes, 20);
  read.extents.inputs = get_u32(bytes, 24);
  read.extents.hidden = get_u32(bytes, 28);
  read.extents.outputs = get_u32(bytes, 32);
  const std::uint64_t size = get_u64(bytes, 36);
  if (count < 1 || count > kMaxSections)
    return format("the header gives %u sections (1 to %u)", count, kMaxSections);
  for (auto [name, value] :
       {std::make_pair("ring", read.extents.ring), std::make_pair("inputs", read.extents.inputs),
        std::make_pair("hidden", read.extents.hidden),
        std::make_pair("outputs", read.extents.outputs)})
    if (value < 1 || value > kMaxExtent)
      return format("the extents do not fit: %s %u (1 to %u)", name, value, kMaxExtent);
  const std::size_t first_body = directory_end(count);
  if (bytes.size() < first_body)
    return format("is truncated: it ends at byte %zu, inside the section table (bytes %zu to %zu)",
                  bytes.size(), kHeaderEnd, first_body - 1);
  if (get_u32(bytes, first_body - 4) != crc_of(bytes, kHeaderEnd, first_body - 4))
    return format("is damaged: the section table (bytes %zu to %zu) fails its checksum", kHeaderEnd,
                  first_body - 1);

  // The table: every body's place, before any is read.
  struct Place {
    std::string name;
    std::uint64_t begin, end;
    std::uint32_t crc;
  };
  std::vector<Place> places;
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
    for (const Place& p : places)
      if (p.name == name) return "the table names section '" + name + "' twice";
    if (at > size || length > size - at)
      return format("section '%s' (%llu bytes from byte %llu) goes past the file's end at %llu",
                    name.c_str(), static_cast<unsigned long long>(length),
                    static_cast<unsigned long long>(at), static_cast<unsigned long long>(size));
    places.push_back(Place{name, at, at + length, crc});
    at += length;
  }
  if (at != size)
    return format("the sections end at byte %llu, the header says the file does at %llu",
                  static_cast<unsigned long long>(at), static_cast<unsigned long long>(size));
  if (bytes.size() < size) {
    for (const Place& p : places)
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

  for (const Place& p : places) {
    if (crc_of(bytes, p.begin, p.end) != p.crc)
      return format("is damaged: section '%s' (bytes %llu to %llu) fails its checksum",
                    p.name.c_str(), static_cast<unsigned long long>(p.begin),
                    static_cast<unsigned long long>(p.end - 1));
    CheckpointSection section(p.name);
    error = decode_fields(bytes, p.begin, p.end, p.name, &section);
    if (!error.empty()) return error;
    read.sections.push_back(std::move(section));
  }
  *checkpoint = std::move(read);
  return std::string();
}
