// The text console and keyboard that the driver and the views rely on,
// built on a POSIX terminal.
//
//   console_open()   terminal into non-canonical mode without echo, handlers
//                    for fatal signals installed; restored on every way out
//   clrscr()         every cell blank, cursor to column 1, row 1
//   gotoxy(x, y)     cursor to column x, row y (both from 1); nothing erased
//   cprintf(...)     formatted output at the cursor, line-buffered on
//                    standard output, with the console's number conversions
//                    and code page 437 shades 176 177 178 219 as UTF-8
//   getch()          waits for a keystroke in the key buffer and takes it:
//                    its character, or 0 and at the next call its scan code
//                    for a key without one (arrows, F1..F12, ...)
//   inportb(0x60)    the last scan code byte the keyboard sent (other ports:
//                    0xFF)
//   console_close()  puts the terminal back; also runs at exit, and safely
//                    more than once
//
// The terminal layer: app/terminal.h (modes, escape sequences), signals.cpp
// (how signals end the program), keyboard.h (port and key buffer),
// key_decoder.h (terminal bytes to keys).
#pragma once

#include <cstddef>
#include <string>

void console_open();
void console_close();

void clrscr();
void gotoxy(int x, int y);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int getch();
unsigned char inportb(unsigned short port);

// The one path by which every byte reaches the console: into the capture
// string while console_capture() is active, otherwise to standard output,
// which is line-buffered (even when it is not a terminal) so that output
// reaches the screen no later than each "\n".
void console_write(const char* bytes, std::size_t n);

// Tests: send everything the console writes into a string instead of
// standard output (null to go back to standard output).
void console_capture(std::string* sink);

// Makes SIGABRT end the process with status 255 after the terminal is put
// back and a one-line notice naming the signal, as the failed index check
// expects. console_open() calls it; tests of failure paths call it directly.
void install_abort_handler();
