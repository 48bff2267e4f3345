// Where an output file of rtrl-train goes: written whole or not at all where
// the target allows it, and in place where it does not.
#pragma once

#include <sys/types.h>
#include "train/files/file_names.h"

#include <cstdint>
#include <cstdio>
#include <string>

// A file written whole under a temporary name beside its target, waiting
// to replace it: Place renames it over the target; unless placed, it goes
// with this object (and with a signal: exit_cleanup.h).
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // An empty string, or the line of a failed rename; nothing to do when
  // empty.
  std::string Place();
  bool empty() const { return slot_ < 0; }

 private:
  friend class AtomicFile;
  std::string path_;    // the name given, for the message
  std::string temp_;    // the file's temporary name
  std::string target_;  // the name it replaces
  int slot_ = -1;       // its slot in exit_cleanup; -1: none
};

// The target is chosen by Open:
//   "-", or the regular file, pipe or socket that standard output already
//   writes to (/dev/stdout, say)
//        the stream standard_output, as the text comes
//   the regular file, pipe or socket that standard error writes to
//        the stream standard_error, as the text comes
//   an existing file that is not a regular file (a device, a FIFO, a terminal)
//        opened and written in place, as the text comes; never replaced
//   a regular file, or a name that does not exist yet
//        a temporary file beside it (mkstemp: private, exclusive), named
//        NAME.rtrl-train-unfinished-XXXXXX, renamed over the name by
//        Commit; nothing is left under either name on failure or on a
//        signal (exit_cleanup.h), and a kill that no handler sees leaves
//        the temporary file under its telling name. An existing file keeps its
//        permission bits and must be writable; a new one gets 0666 less the
//        umask. A symbolic link stays: the file at the end of its chain of
//        links is replaced (or made, when there is none yet); a chain that
//        never ends (a loop) is an error. A name too long for the temporary
//        suffix gets the suffix alone as its temporary name, in the same
//        directory.
// Every call returns an empty string, or a one-line error naming the file.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path, std::FILE* standard_output = stdout,
                      std::FILE* standard_error = stderr);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Chooses the target and opens it (a FIFO waits for its reader), so that
  // an unwritable path fails before the training starts.
  std::string Open();
  // Appends text: into the temporary file, or at once in place.
  std::string Write(const std::string& text);
  // Writes text, then puts the file in place: Finish, then Place.
  std::string Commit(const std::string& text = std::string());
  // Writes text and closes the temporary file, whole under its temporary
  // name until Place puts it under the name; written in place, the text
  // is out. So several files can be written whole first and then put in
  // place one right after the other, a failure to write any of them
  // leaving every name as it was.
  std::string Finish(const std::string& text = std::string());
  // After Finish: renames the temporary file over the name.
  std::string Place();
  // A copy of the text so far, followed by extra, made whole beside the
  // name in *copy, whose Place puts it under the name; the text after it
  // goes on into the temporary file, which Commit puts in place at the end.
  // So a crash after the copy's Place leaves the text up to it under the
  // name. Written in place, the text is out already: *copy stays empty
  // and extra is left out.
  std::string Copy(const std::string& extra, PendingFile* copy);
  // Writes the text so far out to the temporary file and has a signal put
  // that file under the name instead of removing it, the notice ending
  // with ending (exit_cleanup_keep_on_signal); call between
  // exit_cleanup_save_begin and _end. Written in place: nothing to do.
  std::string KeepOnSignal(const std::string& ending);
  // Copy, whose copy a signal puts under the name instead of removing it,
  // the notice ending with ending: so a file that goes on from saved rows
  // keeps, beside the text so far, the rows in extra that it held before.
  // Call between exit_cleanup_save_begin and _end. Written in place:
  // nothing to do.
  std::string CopyKeptOnSignal(const std::string& extra, const std::string& ending,
                               PendingFile* copy);

  // After Open: the text goes to standard output (which then carries
  // nothing else).
  bool TakesStandardOutput() const { return stream_ != nullptr && stream_ == standard_output_; }
  // After Open: whether the text goes out as it comes (standard output, a
  // FIFO, a device) rather than into a temporary file.
  bool InPlace() const { return temp_slot_ < 0; }
  // After Open: a regular file is under the name, which Commit replaces.
  bool ReplacesAFile() const { return temp_slot_ >= 0 && replaces_; }
  // After Open: a directory for more temporary files whose text goes into
  // this one: that of its temporary file, where the text goes anyway; for a
  // file written in place, $TMPDIR or /tmp.
  std::string ScratchDirectory() const;

 private:
  std::string Fail(int error) const;
  std::string WriteOut(const char* data, size_t size);

  std::string path_;
  std::FILE* standard_output_;
  std::FILE* standard_error_;
  std::string target_;           // the name that the temporary file replaces
  std::string temp_;             // the temporary file's name
  std::string temp_template_;    // the mkstemp template it was made from
  bool replaces_ = false;        // a regular file was under the name at Open
  mode_t mode_ = 0;              // the permission bits of the file under the name
  int temp_slot_ = -1;           // its slot in exit_cleanup; -1: none
  int fd_ = -1;                  // the temporary file, or the target opened in place
  std::FILE* stream_ = nullptr;  // or one of the standard streams
  std::string buffer_;           // text not yet in the temporary file
};

// Writes the first bytes of the file at path into file, as text of its
// own, once they are found to be those of checksum (their CRC-32C): so a
// run that goes on from a checkpoint continues the file that it saved
// with. An empty string, or one line: the file cannot be read, or it does
// not begin with those bytes ("cannot continue 'F': it does not begin with
// <whose>").
std::string write_file_start(const std::string& path, std::uint64_t bytes, std::uint32_t checksum,
                             const std::string& whose, AtomicFile* file);
