// The checkpoint file: its checksum, its bytes laid out by hand, every value
// back to the bit, and every kind of bad file giving its one line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "train/files/checkpoint_file.h"
#include "train/files/crc32c.h"

namespace {

// ---------------------------------------------------------------- helpers

void put_u32(std::string& out, std::uint32_t v) {
  // The low byte goes first whatever the machine's own order: 0x01020304 is appended as 04 03 02
  // 01. Writing with shifts keeps the expected bytes independent of the host.
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>(v >> (8 * b)));
}
void put_u64(std::string& out, std::uint64_t v) {
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<char>(v >> (8 * b)));
}
// Overwrites four bytes in place. The length stays the same, so the offsets a test has worked out
// before the edit still hold after it.
void set_u32(std::string& bytes, size_t at, std::uint32_t v) {
  std::string b;
  put_u32(b, v);
  bytes.replace(at, 4, b);
}
void set_u64(std::string& bytes, size_t at, std::uint64_t v) {
  std::string b;
  put_u64(b, v);
  bytes.replace(at, 8, b);
}
std::uint32_t u32_at(const std::string& bytes, size_t at) {
  std::uint32_t v = 0;
  // The cast to unsigned char matters where char is signed: a byte 0xFF would otherwise widen to
  // 0xFFFFFFFF and set the higher bytes too. The caller must see to it that at + 4 is within the
  // string, as operator[] does not check.
  for (int b = 0; b < 4; ++b)
    v |= std::uint32_t(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
  return v;
}
std::uint64_t u64_at(const std::string& bytes, size_t at) {
  std::uint64_t v = 0;
  // Each byte is widened to 64 bits before the shift; shifting a 32-bit value by 32 or more is
  // undefined.
  for (int b = 0; b < 8; ++b)
    v |= std::uint64_t(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
  return v;
}
// The range is half open, byte `to` being left out, so crc(bytes, 0, 12) covers bytes 0 to 11.
std::uint32_t crc(const std::string& bytes, size_t from, size_t to) {
  return crc32c(bytes.data() + from, to - from);
}

// Every checksum of a file made right again after an edit, from the layout
// of docs/checkpoint-format.md: so that a test reaches the checks behind
// the checksums.
void reseal(std::string& bytes) {
  // The prefix is 16 bytes, its checksum in the last four; the header runs from 16 to 47, its
  // checksum at 44. Neither covers the other, so their order does not matter.
  set_u32(bytes, 12, crc(bytes, 0, 12));
  set_u32(bytes, 44, crc(bytes, 16, 44));
  const std::uint32_t sections = u32_at(bytes, 16);
  // The table starts at 48 with 36 bytes for a section, then its own checksum. With three sections
  // it ends at 48 + 108 = 156, and the first section's bytes begin at 160.
  const size_t table_end = 48 + 36 * sections;
  // An edit may have set the number of sections to 0 or to more than the file has room for. There
  // is then no table to seal, and the prefix and header are already done.
  if (sections == 0 || table_end + 4 > bytes.size()) return;
  size_t body = table_end + 4;
  for (std::uint32_t k = 0; k < sections; ++k) {
    const size_t entry = 48 + 36 * k;
    // An entry is 24 bytes of name, 8 of size and 4 for the checksum of the section's bytes, hence
    // the offsets 24 and 32.
    const std::uint64_t size = u64_at(bytes, entry + 24);
    // body never passes the end of the string, so the subtraction cannot go below 0, whereas body
    // + size could wrap round for a huge size. The sections from here on keep their old checksums.
    if (size > bytes.size() - body) break;  // a size made wrong on purpose
    set_u32(bytes, entry + 32, crc(bytes, body, body + size));
    body += size;
  }
  // The table's checksum covers the entries, and with them the section checksums just written, so
  // it has to come last.
  set_u32(bytes, table_end, crc(bytes, 48, table_end));
}

// A checkpoint with a field of every kind, and values that only an exact
// copy of the bits keeps.
Checkpoint sample() {
  Checkpoint c;
  // Ring, inputs, hidden and outputs, in the order describe prints them. The four differ, so two
  // of them swapped on the way would show.
  c.extents = {2, 9, 3, 5};
  CheckpointSection setting("setting");
  setting.AddText("method", "rtrl");
  setting.AddInteger("seed", 4294967295LL);
  setting.AddDouble("learning_rate", 0.1);
  c.sections.push_back(setting);
  CheckpointSection copy("copy0");
  // -0.0 equals 0.0 in a comparison, the smallest denormal is lost where denormals are flushed to
  // 0, and 1/3 changes if it goes through too few decimal digits.
  copy.AddDoubles("hidden", {3}, {-0.0, std::numeric_limits<double>::denorm_min(), 1.0 / 3});
  copy.AddDoubles("hidden_hidden", {3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Three extents, whose product 1 * 2 * 2 is the number of values. nextafter(1.0, 2.0) differs
  // from 1 in the last bit alone.
  copy.AddDoubles("hidden_history", {1, 2, 2},
                  {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::max(),
                   std::nextafter(1.0, 2.0), 1e-300});
  // An extent of 0 gives a field that has a name and a shape but no values; it must come back and
  // not be dropped.
  copy.AddDoubles("none", {0}, {});
  c.sections.push_back(copy);
  CheckpointSection counts("counts");
  // Both ends of the 64-bit range, and -1, whose bits are all set, would show a sign or upper half
  // that got lost.
  counts.AddIntegers(
      "seen", {2, 2},
      {std::numeric_limits<std::int64_t>::min(), -1, 0, std::numeric_limits<std::int64_t>::max()});
  counts.AddText("empty", "");
  c.sections.push_back(counts);
  return c;
}

std::string bits(double d) {
  char b[40];
  // %a writes a finite double exactly in hexadecimal, so two texts are equal only if the values
  // are, and -0.0 keeps its sign. The longest such text has 24 characters. It need not show a
  // NaN's payload, which is why the NaN is compared apart.
  std::snprintf(b, sizeof b, "%a", d);
  return b;
}

// The whole content of a checkpoint as text, doubles by their bits.
std::string describe(const Checkpoint& c) {
  // Two checkpoints are compared through this text, both for a round trip and to see that a failed
  // load changed nothing. A difference then appears as a readable line with the section's field in
  // it.
  std::string s = std::to_string(c.extents.ring) + " " + std::to_string(c.extents.inputs) + " " +
                  std::to_string(c.extents.hidden) + " " + std::to_string(c.extents.outputs) + "\n";
  for (const CheckpointSection& section : c.sections) {
    s += "[" + section.name + "]\n";
    for (const CheckpointField& f : section.fields) {
      s += f.name + " type " + std::to_string(static_cast<int>(f.type)) + " extents";
      for (std::uint32_t e : f.extents) s += " " + std::to_string(e);
      s += ":";
      for (double d : f.doubles) s += " " + bits(d);
      for (std::int64_t i : f.integers) s += " " + std::to_string(i);
      // The quotes make an empty text visible. The type's number is printed as well, so fields
      // that hold equal values but differ in type do not look the same.
      if (f.type == FieldType::kText) s += " '" + f.text + "'";
      s += "\n";
    }
  }
  return s;
}

// Writes bytes into a file of the directory; returns its path.
std::string write_file(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.path + "/" + name;
  // The leading :: picks the two-argument function of the global namespace; without it the name
  // would find this helper, which hides the other one.
  EXPECT_TRUE(::write_file(path, bytes)) << path;
  return path;
}

// ---------------------------------------------------------------- checksum

TEST(Crc32c, KnownValues) {
  // The standard check value of CRC-32C for these nine digits. The CRC-32 of zip files gives
  // another number for them, so a mix-up of the two polynomials fails here.
  EXPECT_EQ(crc32c("123456789", 9), 0xE3069283u);
  EXPECT_EQ(crc32c("", 0), 0u);
  const std::string zeros(32, '\0');
  EXPECT_EQ(crc32c(zeros.data(), zeros.size()), 0x8A9136AAu);  // RFC 3720, 32 zero bytes
  const std::string ones(32, '\xff');
  EXPECT_EQ(crc32c(ones.data(), ones.size()), 0x62A8AB43u);  // RFC 3720, 32 bytes of 0xFF
  // Going on over a second part gives the checksum of both together.
  EXPECT_EQ(crc32c("56789", 5, crc32c("1234", 4)), 0xE3069283u);
}

// ---------------------------------------------------------------- layout

// The bytes of a small checkpoint, laid out field by field as the format's
// table has them.
TEST(CheckpointFile, BytesAreThoseOfTheTable) {
  Checkpoint c;
  c.extents = {2, 9, 16, 5};
  CheckpointSection s("ab");
  s.AddInteger("n", -2);
  s.AddDoubles("x", {2}, {1.0, -0.5});
  s.AddText("t", "hi");
  c.sections.push_back(s);

  // The section's bytes are made first because the header needs their size and the table both
  // their size and checksum.
  std::string body;
  // A field begins with the length of its name, the name, its type and its rank. Type 2 is an
  // integer, and rank 0 means one value with no extents. The length 4 is passed because a string
  // made from the literal alone would stop at the zero byte.
  body += std::string("\x01n\x02\x00", 4);
  // -2 in two's complement, 64 bits wide.
  put_u64(body, 0xFFFFFFFFFFFFFFFEull);
  // Type 1 is doubles; rank 1 is followed by one extent, the 2 on the next line, and then by the
  // values in their IEEE form.
  body += std::string("\x01x\x01\x01", 4);
  put_u32(body, 2);
  put_u64(body, 0x3FF0000000000000ull);  // 1.0
  put_u64(body, 0xBFE0000000000000ull);  // -0.5
  // Type 3 is text, whose single extent is its length in bytes; no zero byte ends it.
  body += std::string("\x01t\x03\x01", 4);
  put_u32(body, 2);
  body += "hi";

  std::string expected = "RTRLCKPT";
  put_u32(expected, 1);
  // The checksum is worked out over what has been appended so far and then appended itself, so the
  // order of these calls is the layout of the file.
  put_u32(expected, crc(expected, 0, 12));
  put_u32(expected, 1);  // sections
  put_u32(expected, 2);
  put_u32(expected, 9);
  put_u32(expected, 16);
  put_u32(expected, 5);
  // The size of the whole file: header end 48, one entry of 36, the table's checksum of 4 and the
  // body of 12 + 24 + 10 = 46 bytes, which makes 134.
  put_u64(expected, 48 + 36 + 4 + body.size());
  put_u32(expected, crc(expected, 16, 44));
  // A section's name fills 24 bytes, zeros after its end: 2 of "ab" and 22 zeros.
  expected += std::string("ab") + std::string(22, '\0');
  put_u64(expected, body.size());
  put_u32(expected, crc(body, 0, body.size()));
  // Bytes 48 to 83, the single entry with the body's checksum in it.
  put_u32(expected, crc(expected, 48, 84));
  expected += body;

  EXPECT_EQ(encode_checkpoint(c), expected);
}

TEST(CheckpointFile, EveryValueComesBackToTheBit) {
  const Checkpoint c = sample();
  Checkpoint back;
  // An empty text means success. The same `back` is decoded into again further down, so that also
  // shows that decoding replaces what it held.
  ASSERT_EQ(decode_checkpoint(encode_checkpoint(c), &back), "");
  EXPECT_EQ(describe(back), describe(c));
  // A NaN's payload too.
  Checkpoint nan;
  nan.extents = {2, 1, 1, 1};
  // A quiet NaN with some low bits set. A signalling one would not do, as merely passing it about
  // as a double may turn it into a quiet one.
  std::uint64_t payload = 0x7FF8000000012345ull;
  double quiet;
  // memcpy moves the bits without breaking the aliasing rules. The comparison below is on integers
  // too, because a NaN is not equal even to itself as a double.
  std::memcpy(&quiet, &payload, sizeof quiet);
  nan.sections.push_back(CheckpointSection("n"));
  nan.sections[0].AddDouble("v", quiet);
  ASSERT_EQ(decode_checkpoint(encode_checkpoint(nan), &back), "");
  std::uint64_t read_payload;
  std::memcpy(&read_payload, &back.sections[0].fields[0].doubles[0], sizeof read_payload);
  EXPECT_EQ(read_payload, payload);
  // The size that the header declares has to be the real length; the reader needs it to tell a cut
  // file from one that goes on too long.
  EXPECT_EQ(checkpoint_declared_size(encode_checkpoint(c)), encode_checkpoint(c).size());
}

// ---------------------------------------------------------------- bad files

// What the reader says of each kind of bad file, and that it leaves the
// checkpoint it was given as it was.
TEST(CheckpointFile, BadFilesGiveOneLineEach) {
  const std::string good = encode_checkpoint(sample());
  const size_t size = good.size();
  // The sections' places, from the table.
  std::vector<std::pair<size_t, size_t>> bodies;
  size_t at = 48 + 36 * 3 + 4;
  for (int k = 0; k < 3; ++k) {
    const size_t length = u64_at(good, 48 + 36 * k + 24);
    bodies.emplace_back(at, at + length);
    at += length;
  }
  ASSERT_EQ(at, size);
  const std::string n = std::to_string(size);
  auto flipped = [&](size_t byte, int bit) {
    std::string b = good;
    b[byte] = static_cast<char>(b[byte] ^ (1 << bit));
    return b;
  };
  auto resealed = [&](std::function<void(std::string&)> edit) {
    std::string b = good;
    edit(b);
    reseal(b);
    return b;
  };
  auto range = [](std::pair<size_t, size_t> p) {
    return "bytes " + std::to_string(p.first) + " to " + std::to_string(p.second - 1);
  };
  ScratchDir dir;
  const struct {
    const char* what;
    std::string bytes;
    std::string message;  // after "checkpoint '<path>'"
  } cases[] = {
      {"empty", "", " is empty, not a checkpoint"},
      {"another program's", "seed,examples,mean_window_sum\n1,10000,12.5\n",
       " is not a checkpoint of rtrl-train (it does not begin with RTRLCKPT)"},
      {"a text", "RTRL adder notes\n",
       " is not a checkpoint of rtrl-train (it does not begin with RTRLCKPT)"},
      {"cut in the magic word", good.substr(0, 5),
       " is truncated: it ends at byte 5, inside the prefix (bytes 0 to 15)"},
      {"cut in the prefix", good.substr(0, 13),
       " is truncated: it ends at byte 13, inside the prefix (bytes 0 to 15)"},
      {"cut in the header", good.substr(0, 30),
       " is truncated: it ends at byte 30, inside the header (bytes 16 to 47)"},
      {"cut in the table", good.substr(0, 100),
       " is truncated: it ends at byte 100, inside the section table (bytes 48 to 159)"},
      {"cut in the first section", good.substr(0, bodies[0].first + 3),
       " is truncated: it ends at byte " + std::to_string(bodies[0].first + 3) + " of " + n +
           ", inside section 'setting' (" + range(bodies[0]) + ")"},
      {"cut in the last section", good.substr(0, size - 1),
       " is truncated: it ends at byte " + std::to_string(size - 1) + " of " + n +
           ", inside section 'counts' (" + range(bodies[2]) + ")"},
      {"longer", good + "xyz", " goes on past its end: it declares " + n + " bytes"},
      {"a bit of the version", flipped(9, 3),
       " is damaged: the prefix (bytes 0 to 15) fails its checksum"},
      {"a later version", resealed([](std::string& b) { set_u32(b, 8, 2); }),
       " is a checkpoint of format version 2; this rtrl-train reads version 1"},
      {"a bit of the extents", flipped(28, 0),
       " is damaged: the header (bytes 16 to 47) fails its checksum"},
      {"a bit of the size", flipped(40, 6),
       " is damaged: the header (bytes 16 to 47) fails its checksum"},
      {"a bit of a section's name", flipped(48 + 36 + 2, 1),
       " is damaged: the section table (bytes 48 to 159) fails its checksum"},
      {"a bit of the first section", flipped(bodies[0].first + 7, 4),
       " is damaged: section 'setting' (" + range(bodies[0]) + ") fails its checksum"},
      {"a bit of the second section", flipped((bodies[1].first + bodies[1].second) / 2, 0),
       " is damaged: section 'copy0' (" + range(bodies[1]) + ") fails its checksum"},
      {"a bit of the last section", flipped(size - 1, 7),
       " is damaged: section 'counts' (" + range(bodies[2]) + ") fails its checksum"},
      {"no hidden units", resealed([](std::string& b) { set_u32(b, 28, 0); }),
       ": the extents do not fit: hidden 0 (1 to 65536)"},
      {"a ring too long", resealed([](std::string& b) { set_u32(b, 20, 70000); }),
       ": the extents do not fit: ring 70000 (1 to 65536)"},
      {"no sections", resealed([](std::string& b) { set_u32(b, 16, 0); }),
       ": the header gives 0 sections (1 to 64)"},
      {"a size past the sections", resealed([&](std::string& b) { set_u64(b, 36, size + 8); }),
       ": the sections end at byte " + n + ", the header says the file does at " +
           std::to_string(size + 8)},
      {"a section past the end", resealed([](std::string& b) { set_u64(b, 48 + 24, 1ull << 40); }),
       ": section 'setting' (1099511627776 bytes from byte 160) goes past the file's end at " + n},
      {"a name twice", resealed([](std::string& b) { b.replace(48 + 36, 7, "setting"); }),
       ": the table names section 'setting' twice"},
      {"a name in capitals", resealed([](std::string& b) { b[48] = 'S'; }),
       ": section 1 of the table has no proper name"},
      {"bytes after a name's end", resealed([](std::string& b) { b[48 + 36 + 10] = 'x'; }),
       ": section 2 of the table has no proper name"},
      // Inside a sound section: a field "method" (1 + 6 bytes of name),
      // then its type and rank bytes, then its extent.
      {"a field of unknown type", resealed([&](std::string& b) { b[bodies[0].first + 7] = 9; }),
       ": section 'setting' is malformed at byte " + std::to_string(bodies[0].first) +
           ": field 'method' has type 9 (1 to 3)"},
      {"a field of rank 4", resealed([&](std::string& b) { b[bodies[0].first + 8] = 4; }),
       ": section 'setting' is malformed at byte " + std::to_string(bodies[0].first) +
           ": field 'method' has rank 4"},
      {"a field longer than its section",
       resealed([&](std::string& b) { set_u32(b, bodies[0].first + 9, 0xFFFFFFFF); }),
       ": section 'setting' is malformed at byte " + std::to_string(bodies[0].first) +
           ": field 'method' needs more bytes than the section has"},
      {"a field name of no bytes", resealed([&](std::string& b) { b[bodies[0].first] = 0; }),
       ": section 'setting' is malformed at byte " + std::to_string(bodies[0].first) +
           ": a field name of 0 bytes (1 to 32)"},
      {"a field name with a blank", resealed([&](std::string& b) { b[bodies[0].first + 3] = ' '; }),
       ": section 'setting' is malformed at byte " + std::to_string(bodies[0].first) +
           ": a field name that is not a-z, 0-9 and '_'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_file(dir, "bad.ckpt", c.bytes);
    Checkpoint kept;
    kept.extents = {7, 7, 7, 7};
    kept.sections.push_back(CheckpointSection("kept"));
    const std::string before = describe(kept);
    EXPECT_EQ(load_checkpoint(path, &kept), "checkpoint '" + path + "'" + c.message);
    EXPECT_EQ(describe(kept), before) << "half loaded";
    // Read section by section, every body named, the same line.
    std::uint64_t digest = 7;
    EXPECT_EQ(load_checkpoint_sections(path, {"setting", "copy0", "counts"}, &kept, &digest),
              "checkpoint '" + path + "'" + c.message);
    EXPECT_EQ(describe(kept), before) << "half loaded by sections";
    EXPECT_EQ(digest, 7u);
  }

  const std::string missing = dir.path + "/none.ckpt";
  Checkpoint c;
  std::uint64_t digest = 0;
  EXPECT_EQ(load_checkpoint(missing, &c),
            "cannot read checkpoint '" + missing + "': No such file or directory");
  EXPECT_EQ(load_checkpoint_sections(missing, {"setting"}, &c, &digest),
            "cannot read checkpoint '" + missing + "': No such file or directory");
  ASSERT_EQ(::mkdir((dir.path + "/dir").c_str(), 0700), 0);
  EXPECT_EQ(load_checkpoint(dir.path + "/dir", &c),
            "cannot read checkpoint '" + dir.path + "/dir': Is a directory");
  EXPECT_EQ(load_checkpoint_sections(dir.path + "/dir", {"setting"}, &c, &digest),
            "cannot read checkpoint '" + dir.path + "/dir': Is a directory");
}

// The sections named are read alone, each as the whole file's reader reads
// it, and no other body: a damaged body that is not named goes unseen
// (the whole read at the seed's turn tells it). The digest is the whole
// read's, the same for a body damaged in place (its checksum in the table
// unchanged) and another for a file whose values differ.
TEST(CheckpointFile, NamedSectionsAreReadAloneWithTheDigest) {
  ScratchDir dir;
  const std::string good = encode_checkpoint(sample());
  const std::string path = write_file(dir, "run.ckpt", good);
  Checkpoint whole, part;
  std::uint64_t whole_digest = 0, part_digest = 1;
  ASSERT_EQ(load_checkpoint(path, &whole, &whole_digest), "");
  ASSERT_EQ(load_checkpoint_sections(path, {"counts", "setting", "none"}, &part, &part_digest), "");
  Checkpoint expected = sample();
  expected.sections.erase(expected.sections.begin() + 1);  // copy0
  EXPECT_EQ(describe(part), describe(expected));
  EXPECT_EQ(part_digest, whole_digest);
  EXPECT_EQ(whole_digest, checkpoint_digest(good));

  // copy0's first body byte changed, the checksums left as they were.
  const size_t copy0 = 48 + 36 * 3 + 4 + u64_at(good, 48 + 24);
  std::string damaged = good;
  damaged[copy0] = static_cast<char>(damaged[copy0] ^ 1);
  write_file(dir, "run.ckpt", damaged);
  EXPECT_EQ(load_checkpoint(path, &whole).find("is damaged: section 'copy0'"), path.size() + 14);
  ASSERT_EQ(load_checkpoint_sections(path, {"setting", "counts"}, &part, &part_digest), "");
  EXPECT_EQ(describe(part), describe(expected));
  EXPECT_EQ(part_digest, whole_digest);

  Checkpoint other = sample();
  other.sections[1].fields[1].doubles[4] = 50;  // hidden_hidden[1][1]
  const std::string changed = encode_checkpoint(other);
  write_file(dir, "run.ckpt", changed);
  ASSERT_EQ(load_checkpoint_sections(path, {"setting"}, &part, &part_digest), "");
  EXPECT_NE(part_digest, whole_digest);
  EXPECT_EQ(part_digest, checkpoint_digest(changed));
  EXPECT_EQ(checkpoint_digest(good.substr(0, 48 + 36 * 3)), 0u) << "the table is not all there";
}

// A file cut at any byte, or with any one bit flipped, is refused with one
// line, never read as another checkpoint.
TEST(CheckpointFile, EveryCutAndEveryBitIsCaught) {
  const std::string good = encode_checkpoint(sample());
  // The part that each byte belongs to, as the messages name it.
  std::vector<std::string> part(good.size());
  size_t at = 48 + 36 * 3 + 4;
  for (size_t b = 0; b < at; ++b)
    part[b] = b < 16 ? "the prefix" : b < 48 ? "the header" : "the section table";
  for (int k = 0; k < 3; ++k) {
    const size_t length = u64_at(good, 48 + 36 * k + 24);
    const std::string name = good.substr(48 + 36 * k, 24).c_str();
    for (size_t b = at; b < at + length; ++b) part[b] = "section '" + name + "'";
    at += length;
  }
  Checkpoint c;
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const std::string error = decode_checkpoint(good.substr(0, cut), &c);
    ASSERT_EQ(error.find(cut == 0 ? "is empty" : "is truncated"), 0u)
        << "cut at " << cut << ": " << error;
    ASSERT_EQ(error.find('\n'), std::string::npos) << error;
  }
  for (size_t byte = 0; byte < good.size(); ++byte)
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = good;
      bad[byte] = static_cast<char>(bad[byte] ^ (1 << bit));
      const std::string error = decode_checkpoint(bad, &c);
      // A flipped bit of the magic word makes it another program's file.
      const std::string expected =
          byte < 8 ? "is not a checkpoint of rtrl-train" : "is damaged: " + part[byte] + " (";
      ASSERT_EQ(error.find(expected), 0u) << "byte " << byte << " bit " << bit << ": " << error;
      // The front alone, as a reader checks it before it reads on, says the
      // same of a fault it can see, and nothing of one it cannot.
      const size_t table_end = checkpoint_table_end(bad);
      if (table_end == 0) continue;
      const std::string front = check_checkpoint_table(bad.substr(0, table_end));
      if (byte < table_end)
        ASSERT_EQ(front, error) << "byte " << byte << " bit " << bit;
      else
        ASSERT_EQ(front, "") << "byte " << byte << " bit " << bit;
    }
  // Cut short, the front says what the whole says when the cut is inside
  // it, and nothing when the cut is in a body.
  for (size_t cut = 48; cut < good.size(); ++cut) {
    const std::string bytes = good.substr(0, cut);
    const size_t table_end = checkpoint_table_end(bytes);
    ASSERT_EQ(table_end, 48u + 36 * 3 + 4) << "cut at " << cut;
    const std::string front = check_checkpoint_table(bytes.substr(0, table_end));
    ASSERT_EQ(front, cut < table_end ? decode_checkpoint(bytes, &c) : "") << "cut at " << cut;
  }
  EXPECT_EQ(checkpoint_table_end(good.substr(0, 47)), 0u) << "the header is not all there";
}

// ---------------------------------------------------------------- files

TEST(CheckpointFile, SavedWholeAndReadBack) {
  ScratchDir dir;
  // An older file is already at the path, so saving has to replace it; the comparison of the whole
  // content below would show any of its bytes left over.
  const std::string path = write_file(dir, "run.ckpt", "an older file\n");
  ASSERT_EQ(save_checkpoint(path, sample()), "");
  EXPECT_EQ(read_file(path), encode_checkpoint(sample()));
  Checkpoint back;
  ASSERT_EQ(load_checkpoint(path, &back), "");
  EXPECT_EQ(describe(back), describe(sample()));
  // The directory "missing" does not exist, so the file cannot be created there.
  const std::string unwritable = dir.path + "/missing/run.ckpt";
  const std::string error = save_checkpoint(unwritable, sample());
  // Only the beginning is compared, with the path in it; the reason that follows is left open.
  EXPECT_EQ(error.find("cannot write '" + unwritable + "': "), 0u) << error;
}

// A header and table that declare more than the file holds are refused
// from their own bytes, before the bodies they declare are read: a stream
// (a pipe, as --resume - reads) that goes on with zeros for as long as it
// is read is read no further than the table and the pipe's buffer, where a
// reader that trusted the declared size first would read all 64 MiB.
TEST(CheckpointFile, AForgedSizeIsRefusedBeforeTheBodies) {
  const std::string good = encode_checkpoint(sample());
  const size_t table_end = 48 + 36 * 3 + 4;
  constexpr std::uint64_t kDeclared = 64 << 20;
  const std::string n = std::to_string(kDeclared);
  const struct {
    const char* name;
    std::function<std::string()> front;  // the bytes before the zeros
    std::string message;
  } cases[] = {
      {"a header of one section and a table of zeros (88 bytes)",
       [&] {
         std::string b = good.substr(0, 48) + std::string(40, '\0');
         set_u32(b, 16, 1);
         set_u64(b, 36, kDeclared);
         set_u32(b, 44, crc(b, 16, 44));
         return b;
       },
       " is damaged: the section table (bytes 48 to 87) fails its checksum"},
      {"a sound table, the header's size made larger",
       [&] {
         std::string b = good.substr(0, table_end);
         set_u64(b, 36, kDeclared);
         set_u32(b, 44, crc(b, 16, 44));
         return b;
       },
       ": the sections end at byte " + std::to_string(good.size()) +
           ", the header says the file does at " + n},
      {"a sound table whose first section runs past the size",
       [&] {
         std::string b = good.substr(0, table_end);
         set_u64(b, 36, kDeclared);
         set_u64(b, 48 + 24, kDeclared);
         reseal(b);
         return b;
       },
       ": section 'setting' (" + n + " bytes from byte 160) goes past the file's end at " + n},
  };
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string front = c.front();
    std::uint64_t written = 0;
    std::thread writer([&] {
      std::string block = front + std::string(65536, '\0');
      while (written < kDeclared + 65536) {
        const ssize_t w = ::write(ends[1], block.data(), block.size());
        if (w <= 0) break;
        written += static_cast<std::uint64_t>(w);
        block.assign(65536, '\0');
      }
      ::close(ends[1]);
    });
    Checkpoint kept = sample();
    const std::string path = "/dev/fd/" + std::to_string(ends[0]);
    EXPECT_EQ(load_checkpoint(path, &kept), "checkpoint '" + path + "'" + c.message);
    ::close(ends[0]);
    writer.join();
    EXPECT_LE(written, front.size() + (1u << 20)) << "bytes taken from the pipe";
    EXPECT_EQ(describe(kept), describe(sample())) << "untouched";
  }
  sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
