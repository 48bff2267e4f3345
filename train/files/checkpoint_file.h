// The checkpoint file of rtrl-train: a run's whole state as named sections
// of named fields, each field a scalar or an array of doubles (their exact
// bits), of 64-bit integers, or a text. docs/checkpoint-format.md has the
// table of the bytes; in short, all numbers little-endian:
//
//   prefix     magic "RTRLCKPT", format version, CRC-32C of both
//   header     section count, the network's extents (ring, inputs, hidden,
//              outputs), the file's size, CRC-32C of them
//   directory  per section: name, size, CRC-32C of its body; CRC-32C of all
//   bodies     one after the other, each a list of fields:
//              name, type, rank, extents, values
//
// Every size is checked against the bytes that are there before anything
// is allocated for it, and every part against its checksum before it is
// read, so that bad input gives one line saying what is wrong (and where)
// and never a crash or half a checkpoint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a field holds.
enum class FieldType : std::uint8_t { kDouble = 1, kInteger = 2, kText = 3 };

// One named value: a scalar (no extents) or an array of up to three
// extents, its values in index order (the last index fastest); a text has
// one extent, its length in bytes.
struct CheckpointField {
  std::string name;
  FieldType type = FieldType::kDouble;
  std::vector<std::uint32_t> extents;
  std::vector<double> doubles;         // kDouble
  std::vector<std::int64_t> integers;  // kInteger
  std::string text;                    // kText
};

// A named list of fields; the names are unique within a section.
struct CheckpointSection {
  std::string name;
  std::vector<CheckpointField> fields;

  explicit CheckpointSection(std::string section_name = std::string())
      : name(std::move(section_name)) {}
  void AddDouble(const std::string& field, double value);
  void AddInteger(const std::string& field, std::int64_t value);
  void AddText(const std::string& field, const std::string& value);
  void AddDoubles(const std::string& field, std::vector<std::uint32_t> extents,
                  std::vector<double> values);
  void AddIntegers(const std::string& field, std::vector<std::uint32_t> extents,
                   std::vector<std::int64_t> values);
  // The field of that name, or null.
  const CheckpointField* Find(const std::string& field) const;
};

// The extents of the network that the file holds: the copies in the ring
// and the units of each copy (the start flag and the stop unit included).
struct CheckpointExtents {
  std::uint32_t ring = 0;
  std::uint32_t inputs = 0;
  std::uint32_t hidden = 0;
  std::uint32_t outputs = 0;
};

struct Checkpoint {
  CheckpointExtents extents;
  std::vector<CheckpointSection> sections;  // names unique

  // The section of that name, or null.
  const CheckpointSection* Find(const std::string& section) const;
};

namespace checkpoint_format {
constexpr char kMagic[8] = {'R', 'T', 'R', 'L', 'C', 'K', 'P', 'T'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kPrefixBytes = 16;          // magic, version, CRC
constexpr std::size_t kHeaderEnd = 48;            // prefix and header
constexpr std::size_t kDirectoryEntryBytes = 36;  // name, size, CRC
constexpr std::size_t kMaxNameBytes = 24;         // of a section
constexpr std::size_t kMaxFieldNameBytes = 32;
constexpr std::uint32_t kMaxSections = 64;
constexpr std::uint32_t kMaxExtent = 65536;  // of the network's extents
}  // namespace checkpoint_format

// The bytes of the checkpoint file. The names must be 1 to 24 (sections) or
// 1 to 32 (fields) characters of a-z, 0-9 and '_', unique, the sections 1
// to 64, and each field's values as many as its extents say; a checkpoint
// that breaks these is a failed check (arrays/check.h), a fault of the
// caller.
std::string encode_checkpoint(const Checkpoint& checkpoint);

// Reads the bytes of a checkpoint file into *checkpoint. Returns an empty
// string, or one line (no line end, no file name) saying what is wrong and,
// for a damaged part or a short file, where; *checkpoint is then untouched.
std::string decode_checkpoint(const std::string& bytes, Checkpoint* checkpoint);

// How many bytes the file whose first bytes are given declares it has, once
// its prefix and header are there and sound; 0 before that or when they are
// not. For reading a stream no further than the file goes.
std::uint64_t checkpoint_declared_size(const std::string& first_bytes);
// Where the section table of that file ends (at most some 2 KB in), once
// its prefix and header are there and sound; 0 before that or when they are
// not. Then check_checkpoint_table of its bytes up to there: an empty
// string when the prefix, the header and the table are sound and add up to
// the size the header declares, or what decode_checkpoint would say of the
// whole file. So a reader checks the table before it reads, or sizes
// anything from, the bodies that the header declares.
std::size_t checkpoint_table_end(const std::string& first_bytes);
std::string check_checkpoint_table(const std::string& first_bytes);

// The checksums of a file's header and of its section table, which holds
// every body's checksum, as one number: two sound files of the same digest
// hold the same bytes (as far as CRC-32C tells). 0 until the table is
// there (checkpoint_table_end).
std::uint64_t checkpoint_digest(const std::string& first_bytes);

// Where a section's body lies in the file, as the table gives it: bytes
// begin to end - 1, whose CRC-32C is checksum.
struct CheckpointPlace {
  std::string name;
  std::uint64_t begin = 0, end = 0;
  std::uint32_t checksum = 0;
};
// The extents and the places of every section of the file whose first
// bytes (up to the table's end) are given, checked as
// check_checkpoint_table checks them: an empty string, or its line.
std::string checkpoint_places(const std::string& first_bytes, CheckpointExtents* extents,
                              std::vector<CheckpointPlace>* places);
// The section at place from its body's bytes alone: checked against its
// checksum, then its fields read into *section (untouched on failure). An
// empty string, or the line decode_checkpoint would give.
std::string decode_checkpoint_section(const std::string& body, const CheckpointPlace& place,
                                      CheckpointSection* section);

// Writes the checkpoint to path through AtomicFile (train/atomic_file.h):
// a regular file is replaced whole or not at all. Returns an empty string,
// or a one-line error naming the file.
std::string save_checkpoint(const std::string& path, const Checkpoint& checkpoint);

// Reads the checkpoint file at path ("-": standard input). Returns an empty
// string, or one line naming the file and what is wrong with it; on failure
// *checkpoint is untouched. digest, when not null, receives the file's
// checkpoint_digest.
std::string load_checkpoint(const std::string& path, Checkpoint* checkpoint,
                            std::uint64_t* digest = nullptr);

// Reads of the checkpoint file at path its extents and, of its sections,
// those named alone, without reading the other bodies: the prefix, the
// header and the table checked first, the file as long as the header says,
// each section read against its checksum. So a file's small sections can
// be looked at long before the file is needed, at the cost of those
// sections. The sections not named are absent from *checkpoint, and
// *digest receives the file's checkpoint_digest, against which the file
// read whole later is told the same. Returns an empty string, or the line
// of load_checkpoint (a file of another length than it declares is read
// whole for it); on failure *checkpoint is untouched.
std::string load_checkpoint_sections(const std::string& path,
                                     const std::vector<std::string>& sections,
                                     Checkpoint* checkpoint, std::uint64_t* digest);
