// A pseudo-terminal for the tests, and what they read from it and from a
// child's status.
#pragma once

#include <string>

// A pseudo-terminal's two ends; -1 where it could not be opened.
struct Pty {
  int master = -1;
  int slave = -1;
};

// A new pseudo-terminal (not the controlling terminal of this process). raw:
// its slave in raw mode, so that the bytes come out as written ("\n" not
// turned into "\r\n").
Pty open_pty(bool raw = false);
void close_pty(Pty* pty);

// Everything the screen has received so far from the slave's writers: a
// marker written after them comes out of the master after all they wrote.
std::string read_screen(const Pty& pty);

// Everything up to the end of the file or pipe.
std::string read_all(int fd);

// The terminal reads lines and echoes them, as a new one does.
bool canonical_with_echo(int fd);

// A child's wait status: ended with exit code `code`, killed by `sig`, and
// the status in words for a failure message.
bool exited_with(int status, int code);
bool killed_by(int status, int sig);
std::string describe_status(int status);
