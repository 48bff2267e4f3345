// The PC keyboard as the program sees it: the controller's data port and the
// key buffer, fed from the bytes of standard input (or another descriptor).
//
// Each keystroke that comes in is one press and one release of its key: the
// controller gets the make code, then the release code (make + 128). An
// extended key sends each of the two after the 0xE0 prefix, as a real
// keyboard does, so Up arrow gives the port bytes E0 48 E0 C8 and Delete
// E0 53 E0 D3; F1..F12 are not extended (F1: 3B BB).
//
// inportb(0x60) hands out the port bytes one per read, in the order the
// keyboard sent them, and repeats the last one while nothing new came; the
// port holds 156 (Enter released) before the first key. The keystroke also
// enters the key buffer that getch() takes from: up to 15 keystrokes, later
// ones are lost while it is full. getch() returns the key's character, or for
// a key without one (arrows, function keys, ...) 0 and, at the next call, its
// make code.
#pragma once

#include "app/console/key_decoder.h"

struct KeyboardController {
  static constexpr int kPortCapacity = 256;  // port bytes not yet read
  static constexpr int kKeyBufferCapacity = 15;
  static constexpr int kMaxPortBytesPerKey = 4;
  static constexpr unsigned char kInitialPortByte = 156;  // Enter released

  unsigned char port[kPortCapacity];
  int port_first = 0;
  int port_count = 0;
  unsigned char last_port_byte = kInitialPortByte;

  KeyEvent keys[kKeyBufferCapacity];
  int key_first = 0;
  int key_count = 0;
  int pending_make = -1;  // second half of getch for a key without a character

  // One keystroke: its make and release codes into the port (lost as a whole
  // when the port has no room for them), the key into the key buffer.
  void Press(const KeyEvent& key);

  // The next port byte, or the last one again.
  unsigned char ReadPort();

  // Port bytes that still fit before Press starts losing keystrokes.
  int PortRoom() const { return kPortCapacity - port_count; }

  bool KeyWaiting() const { return pending_make >= 0 || key_count > 0; }

  // Takes the oldest keystroke (KeyWaiting() must be true) and gives what
  // getch returns for it.
  int TakeKey();
};

// Waits for a keystroke in the key buffer and takes it: its character, or 0
// and at the next call its scan code for a key without one.
int getch();

// The last scan code byte the keyboard sent (port 0x60; other ports: 0xFF).
unsigned char inportb(unsigned short port);

// Makes the console's keyboard read from fd, with an empty port (holding 156)
// and an empty key buffer. console_open() is not needed for this; tests feed
// keystrokes through a pipe.
void keyboard_attach(int fd);
