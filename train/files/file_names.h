// What a name or a stream refers to: the file at the end of a chain of
// links, and texts that are the same for two names of one file, for the
// checks that two outputs, or an output and an input, are not one file.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

// Whether a and b are one file (device and inode).
bool same_file(const struct stat& a, const struct stat& b);

// True when the stream writes to the file of info, and the file is one that
// a second opening would not share fairly with the stream: a regular file
// (its own offset, and a rename would leave the stream writing into a file
// without a name), a pipe or a socket (a socket cannot be opened at all).
// A device, a terminal say, takes the two alike.
bool stream_writes_to(std::FILE* stream, const struct stat& info);

// The directory part of path: "." for a bare name, "/" for the root.
std::string directory_of(const std::string& path);

// Where a chain of symbolic links that starts at path ends: the first name
// that is not a link (or does not exist yet). A relative link is read from
// the directory of the link, as the kernel reads it. Returns 0, or ELOOP when
// the chain runs longer than the kernel follows (a loop, say).
int chain_end(const std::string& path, std::string* end);

// path with every link and dot resolved, or path itself when it cannot be.
std::string resolved(const std::string& path);

// A name for the file that path would write, the same for two paths when
// they name one file: "-" and the file of standard output both give
// "standard output". For the check that --csv and --svg differ.
std::string output_identity(const std::string& path, std::FILE* standard_output);

// The file that path names, or that stream reads or writes, as a text that
// is the same for two names of one file (links, hard links, /dev/stdin):
// its device and inode. Empty when there is no such file, and for a device
// (a terminal, /dev/null), which can be read and written at once without
// harm. For the check that no output of --summarize is one of its inputs.
std::string file_identity(const std::string& path);
std::string stream_identity(std::FILE* stream);
