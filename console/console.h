// The text console and keyboard that the driver and the views rely on,
// built on a POSIX terminal.
//
//   console_open()   terminal into non-canonical mode without echo, handlers
//                    for fatal signals installed; restored on every way out
//   clrscr()         every cell blank, cursor to column 1, row 1
//   gotoxy(x, y)     cursor to column x, row y (both from 1); nothing erased
//   cprintf(...)     formatted output at the cursor on standard output, with
//                    the console's number conversions and code page 437
//                    shades 176 177 178 219 as UTF-8 (as . : * # where the
//                    locale's character set is not UTF-8); on a terminal held
//                    until console_flush() writes the whole frame at once,
//                    elsewhere line-buffered
//   console_flush()  writes out what is held; the driver calls it once a
//                    pass, and getch, a stop and console_close flush first
//   getch()          waits for a keystroke in the key buffer and takes it:
//                    its character, or 0 and at the next call its scan code
//                    for a key without one (arrows, F1..F12, Alt+key, ...)
//   inportb(0x60)    the last scan code byte the keyboard sent (other ports:
//                    0xFF)
//   wait_for_keyboard()  sleeps in the kernel until inportb has something
//                    new or a signal comes (the paused driver)
//   terminal_window_size(), terminal_take_redraw()  the window's size, and
//                    whether a resize or a stop asks for a fresh screen
//   console_close()  puts the terminal back; also runs at exit, and safely
//                    more than once
//
// The layer, one file a job, each .cpp beside the header it implements:
//   terminal.h     opening and closing the console, screen control, the
//                  terminal's modes; every escape sequence the layer sends
//   output.h       cprintf and the one output path, console_write
//   keyboard.h     the keyboard fed from the terminal: getch, inportb, the
//                  paused wait
//   keyboard_controller.h  the keyboard port and the key buffer (no I/O)
//   key_decoder.h  terminal bytes to PC keys (a pure function)
//   signals.h      how signals end, stop and continue the program
#pragma once

#include "console/keyboard.h"
#include "console/output.h"
#include "console/signals.h"
#include "console/terminal.h"
