/*
 * Opens pseudo-terminals, collects what was written to them and interprets terminal modes and
 * child statuses. Tests write to the slave and read from the master; read_screen relies on the
 * terminal keeping bytes in order, using a marker to find the end without closing the slave.
 */
#include "testing/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

Pty open_pty(bool raw) {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY);
  // On failure the master may be open while slave is still -1, so callers test slave; close_pty
  // handles either state.
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return pty;
  pty.slave = open(ptsname(pty.master), O_RDWR | O_NOCTTY);
  if (raw && pty.slave >= 0) {
    termios modes;
    if (tcgetattr(pty.slave, &modes) == 0) {
      cfmakeraw(&modes);
      tcsetattr(pty.slave, TCSANOW, &modes);
    }
  }
  return pty;
}

void close_pty(Pty* pty) {
  if (pty->slave >= 0) close(pty->slave);
  if (pty->master >= 0) close(pty->master);
  // Resetting both ends makes a second close_pty harmless, even if the numbers have been reused.
  pty->slave = pty->master = -1;
}

std::string read_screen(const Pty& pty) {
  static const std::string kMarker = "<<end of screen>>";
  std::string screen;
  if (write(pty.slave, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size()))
    return screen;
  char bytes[4096];
  // The test looks at the tail of all the text so far, because the 17-byte marker may arrive split
  // over two reads.
  while (screen.size() < kMarker.size() ||
         screen.compare(screen.size() - kMarker.size(), kMarker.size(), kMarker) != 0) {
    pollfd ready{pty.master, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;  // only a guard against a hang
    ssize_t got = read(pty.master, bytes, sizeof bytes);
    if (got <= 0) break;
    screen.append(bytes, static_cast<std::size_t>(got));
  }
  // If the marker never arrived, rfind gives npos and substr returns everything received.
  return screen.substr(0, screen.rfind(kMarker));
}

std::string read_all(int fd) {
  std::string text;
  char bytes[4096];
  ssize_t got;
  // A read interrupted by a signal is tried again. Any other error ends the text, as on Linux,
  // where a master reports EIO once the slave's last holder has closed it.
  while ((got = read(fd, bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text.append(bytes, static_cast<std::size_t>(got));
  }
  return text;
}

bool canonical_with_echo(int fd) {
  termios modes;
  return tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
}

// The exit code has a meaning only after WIFEXITED holds, hence the order of the tests.
bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killed_by(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}
