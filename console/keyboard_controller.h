// The keyboard controller's data port and the key buffer behind getch, as a
// plain value with no I/O, so that tests and the fuzzer can press keys and
// read the port at any pace. keyboard.h feeds it from the terminal.
//
// Each keystroke that comes in is one press and one release of its key: the
// controller gets the make code, then the release code (make + 128). An
// extended key sends each of the two after the 0xE0 prefix, as a real
// keyboard does, so Up arrow gives the port bytes E0 48 E0 C8 and Delete
// E0 53 E0 D3; F1..F12 are not extended (F1: 3B BB).
//
// inportb(0x60) hands out the port bytes one per read, in the order the
// keyboard sent them, and repeats the last one while nothing new came; the
// port holds 156 (Enter released) before the first key. A key typed with Alt
// comes between the Alt key's make and release, 38 ... B8 (Alt+A: 38 1E 9E
// B8).
//
// The keystroke also enters the key buffer that getch() takes from. getch()
// returns the key's character, or for a key without one (arrows, function
// keys, any key with Alt, ...) 0 and, at the next call, its make code.
//
// Both are bounded, so that an endless paste takes bounded memory:
//   - the port holds kPortCapacity keystrokes on their way; a keystroke that
//     finds it full is lost whole, from the port and from the key buffer;
//   - the key buffer holds kKeyBufferCapacity keystrokes, more than the port;
//     when it is full the oldest gives way to the newcomer.
// As the key buffer is larger, a keystroke still on its way through the port
// is never the oldest of a full buffer: every Space the port hands out still
// has its keystroke in the buffer, so the getch that follows it never waits,
// however long the burst, and an Esc typed after a burst always gets in once
// the port has room, never kept out by keys that no getch will take.
#pragma once

#include "console/key_decoder.h"

struct KeyboardController {
  // Keystrokes, far more than anyone types or pastes between two reads.
  static constexpr int kPortCapacity = 1024;
  static constexpr int kKeyBufferCapacity = 2048;
  static_assert(kKeyBufferCapacity > kPortCapacity,
                "a keystroke in the port is never the oldest of a full buffer");
  // Alt make, E0, make, E0, release, Alt release.
  static constexpr int kMaxPortBytesPerKey = 6;
  static constexpr unsigned char kInitialPortByte = 156;  // Enter released

  KeyEvent port[kPortCapacity];  // keystrokes not yet read to their last byte
  int port_first = 0;
  int port_count = 0;
  int port_bytes_read = 0;  // of the oldest keystroke in the port
  unsigned char last_port_byte = kInitialPortByte;

  KeyEvent keys[kKeyBufferCapacity];
  int key_first = 0;
  int key_count = 0;
  int pending_make = -1;  // second half of getch for a key without a character

  // One keystroke: into the port, unless it is full (then lost whole), and
  // into the key buffer, in place of the oldest one there if that is full.
  // Returns false when the keystroke was lost.
  bool Press(const KeyEvent& key);

  // The next port byte, or the last one again.
  unsigned char ReadPort();

  // True while the port has bytes that no read has given yet.
  bool PortUnread() const { return port_count > 0; }

  bool KeyWaiting() const { return pending_make >= 0 || key_count > 0; }

  // Takes the oldest keystroke (KeyWaiting() must be true) and gives what
  // getch returns for it.
  int TakeKey();
};

// The bytes the keyboard sends to the port for one keystroke, press and
// release; returns their count (at most kMaxPortBytesPerKey).
int keystroke_port_bytes(const KeyEvent& key, unsigned char* bytes);
