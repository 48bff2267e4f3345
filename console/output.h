// Formatted output of the console and the one path by which every byte
// reaches it.
#pragma once

#include <cstddef>
#include <string>

// Formatted output at the cursor, with the console's number conversions and
// code page 437 shades 176 177 178 219 as UTF-8.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The one path by which every byte reaches the console: into the capture
// string while console_capture() is active, otherwise to standard output.
// Standard output keeps the bytes in the order they were written, whatever
// its buffering (see console_buffer_frames); nothing else of the layer writes
// to it outside a signal handler.
void console_write(const char* bytes, std::size_t n);

// How standard output is buffered. Whole frames (console_open chooses them
// when standard output is a terminal): fully buffered, in a buffer that holds
// the largest frame, written out by console_flush, so that a frame reaches
// the terminal in one write. Otherwise line-buffered, so that output reaches
// the screen no later than each "\n"; this is also the buffering when the
// console was never opened.
void console_buffer_frames(bool whole_frames);

// Writes out what standard output holds. The driver calls it once a pass,
// getch before its wait and console_close on the way out. A stop (Ctrl-Z)
// that came since the last call happens here, after the write (SIGTSTP is
// held off while the console is open: hold_stops in signals.h).
// Once a write to standard output has failed, here or since the last call,
// the program ends here: a terminal that fails with EIO has gone
// (end_for_lost_terminal), any other failure ends it with status 1
// (end_for_failed_output).
void console_flush();

// Tests: send everything the console writes into a string instead of
// standard output (null to go back to standard output).
void console_capture(std::string* sink);

// The shades 176 177 178 219 as the ASCII characters . : * # (light to dark),
// for a terminal whose character set is not UTF-8 (console_open chooses by
// the locale), or as UTF-8 (the default).
void console_ascii_shades(bool ascii);

// True while console_capture() sends the output into a string.
bool console_captured();
