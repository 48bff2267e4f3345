// The terminal's modes, as the console sets them and puts them back.
//
// Escape sequences the console sends (all through console_write, except
// from a signal handler, where they are written to standard output directly):
//   ESC [ 2 J        clrscr: erase the whole screen
//   ESC [ H          clrscr: cursor to row 1, column 1
//   ESC [ y ; x H    gotoxy(x, y): cursor to row y, column x (both from 1)
//   ESC [ ? 25 l     console_open, and on return from a stop: hide the cursor
//                    while the program draws (only when standard output is a
//                    terminal: a pipe's reader may show the stream on a
//                    terminal of the user's, "| head", whose cursor stays)
//   ESC [ ? 25 h     restore: show the cursor (the same: on a terminal only)
//   ESC [ 999 ; 1 H  restore: cursor to column 1 of the bottom row (terminals
//                    stop it at the last row), below everything drawn, so the
//                    shell's prompt comes after the last screen, which stays
//                    as it is
//   ESC 7            before a stop: save the cursor's position, which may lie
//                    in the middle of a picture being drawn
//   ESC [ 2 J ESC 8  on return from a stop: erase what the shell wrote
//                    meanwhile, then put the cursor back where it was, so
//                    that the interrupted drawing goes on in its own rows
//
// Terminal modes: when standard input is a terminal, console_open saves its
// termios once and turns off canonical input and echo (ISIG stays, so Ctrl-C
// and Ctrl-Z still send their signals) and output flow control (IXON: Ctrl-S
// and Ctrl-Q are keys), and keeps the output when a signal key is typed
// (NOFLSH), so that neither the last screen nor the restore's sequence is
// discarded by a Ctrl-C that comes after another; the restore writes its
// sequence while those modes stand, then puts the saved termios back.
// Restoring is idempotent and safe to repeat; it runs on every way the
// program ends: console_close (also at exit), SIGABRT, exhausted memory, the
// fatal signals, and before a stop (SIGTSTP), after which the modes return;
// a terminal that goes away ends the program as a hang-up (signals.h).
// A background job (started with "&", or continued with "bg") never changes
// the modes under the shell: it stops until it is in the foreground.
#pragma once

// Terminal into non-canonical mode without echo, handlers for fatal signals
// installed; restored on every way out. The shades are drawn in ASCII unless
// the locale's character set is UTF-8.
void console_open();
// Puts the terminal back; also runs at exit, and safely more than once.
void console_close();

// True when standard output is a terminal that cannot move the cursor
// (TERM=dumb): the console cannot draw there, and console_open is not to be
// called. Touches nothing.
bool terminal_is_dumb();

// True when the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8;
// console_open draws the shades in ASCII otherwise.
bool locale_is_utf8();

// Every cell blank, cursor to column 1, row 1.
void clrscr();
// Cursor to column x, row y (both from 1); nothing erased.
void gotoxy(int x, int y);

// Puts back the terminal as console_open found it (termios, cursor shown,
// cursor below the screen's text). Uses only async-signal-safe calls; writes
// to standard output unless write_output is false (its reader has gone).
void terminal_restore(bool write_output);

// Saves the cursor's position, then puts back the terminal as
// terminal_restore(true) does; async-signal-safe. For a stop.
void terminal_suspend();

// Enters the console's modes again after a stop, if they were in force
// before it, and returns the cursor to where terminal_suspend found it on an
// erased screen; async-signal-safe.
void terminal_resume();

// True once after each return from a stop (the screen was erased) and after
// each change of the window's size: the driver erases the screen and draws it
// anew (a paused picture too).
bool terminal_take_redraw();

// True while a redraw waits to be taken; does not take it.
bool terminal_redraw_pending();

// Asks for a redraw: the window's size changed. Async-signal-safe.
void terminal_request_redraw();

// The size of the window that standard output shows in, in columns and rows:
// false when standard output is no terminal (or the console's output is
// captured), or the terminal does not know its size.
bool terminal_window_size(int* columns, int* rows);

// True while the console's modes are in force.
bool terminal_active();

// True when console_open found standard output a terminal: the cursor is
// hidden and shown only there. Async-signal-safe.
bool terminal_output_is_terminal();
