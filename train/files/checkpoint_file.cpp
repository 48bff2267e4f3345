#include "train/files/checkpoint_file.h"

#include <cstring>
#include <set>

#include "arrays/check.h"
#include "train/files/checkpoint_bytes.h"

using namespace checkpoint_bytes;

// ---------------------------------------------------------------- fields

void CheckpointSection::AddDouble(const std::string& field, double value) {
  // Empty extents mark a scalar: value_count gives 1 for them, which matches the single value
  // passed here.
  AddDoubles(field, {}, {value});
}

void CheckpointSection::AddInteger(const std::string& field, std::int64_t value) {
  AddIntegers(field, {}, {value});
}

// The one extent is the length in bytes, not in characters; encode_field compares it with the text
// again before writing.
void CheckpointSection::AddText(const std::string& field, const std::string& value) {
  CheckpointField f;
  f.name = field;
  f.type = FieldType::kText;
  f.extents = {static_cast<std::uint32_t>(value.size())};
  f.text = value;
  fields.push_back(std::move(f));
}

// Nothing is checked here, neither the name nor whether the values fit the extents: a mistake
// shows up when the section is encoded. Extents {2, 3} call for six values, and an extent of 0
// calls for none.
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

// A linear search in the order of adding. The pointer leads into the fields vector, so adding
// another field may leave it dangling.
const CheckpointField* CheckpointSection::Find(const std::string& field) const {
  for (const CheckpointField& f : fields)
    if (f.name == field) return &f;
  return nullptr;
}

// The pointer leads into the sections vector and is good until that vector changes or the
// checkpoint goes away.
const CheckpointSection* Checkpoint::Find(const std::string& section) const {
  for (const CheckpointSection& s : sections)
    if (s.name == section) return &s;
  return nullptr;
}

namespace {

// Lays out one field as name length (one byte), name, type, rank, extents (four bytes each) and
// values. A scalar double named "lr" takes 1 + 2 + 1 + 1 + 8 = 13 bytes. The limits checked first
// let the length and the rank fit in one byte each.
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
        // The bit pattern is copied, not converted, so that a negative zero, an infinity or a NaN
        // comes back as it was.
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        put_u64(out, bits);
      }
      break;
    case FieldType::kInteger:
      RTRL_CHECK(f.integers.size() == count);
      // Negative numbers go out in two's complement: -1 becomes eight bytes of 0xFF, and the cast
      // in decode_fields turns them back.
      for (std::int64_t i : f.integers) put_u64(out, static_cast<std::uint64_t>(i));
      break;
    case FieldType::kText:
      RTRL_CHECK(f.extents.size() == 1 && f.text.size() == count);
      out += f.text;
      break;
  }
  return out;
}

}  // namespace

// Bodies first, then prefix, header, table and bodies in file order. Each checksum is taken over
// the bytes already in out just before it is appended, so the order of these calls is part of the
// format.
std::string encode_checkpoint(const Checkpoint& checkpoint) {
  const std::vector<CheckpointSection>& sections = checkpoint.sections;
  RTRL_CHECK(!sections.empty() && sections.size() <= kMaxSections);
  std::set<std::string> names;
  std::vector<std::string> bodies;
  for (const CheckpointSection& s : sections) {
    RTRL_CHECK(good_name(s.name, kMaxNameBytes));
    RTRL_CHECK(names.insert(s.name).second);
    // Field names need to differ within their section alone, so the set starts afresh for each
    // one.
    std::set<std::string> fields;
    std::string body;
    for (const CheckpointField& f : s.fields) {
      RTRL_CHECK(fields.insert(f.name).second);
      body += encode_field(f);
    }
    bodies.push_back(std::move(body));
  }
  const CheckpointExtents& x = checkpoint.extents;
  // The header states the file's full size, so it is summed up before the first byte is written;
  // the check at the end compares it with what came out.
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
    // Pads with NUL to the fixed width of 24 bytes; a name of 24 characters fills its room and has
    // no NUL after it.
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
