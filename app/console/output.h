// Formatted output of the console and the one path by which every byte
// reaches it.
#pragma once

#include <cstddef>
#include <string>

// Formatted output at the cursor, with the console's number conversions and
// code page 437 shades 176 177 178 219 as UTF-8.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The one path by which every byte reaches the console: into the capture
// string while console_capture() is active, otherwise to standard output,
// which is line-buffered (even when it is not a terminal) so that output
// reaches the screen no later than each "\n".
void console_write(const char* bytes, std::size_t n);

// Tests: send everything the console writes into a string instead of
// standard output (null to go back to standard output).
void console_capture(std::string* sink);
