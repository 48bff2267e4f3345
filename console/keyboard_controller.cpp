/*
 * Press files each accepted keystroke in two rings, which ReadPort and TakeKey drain
 * independently, so reading the port never uses up a key meant for getch.
 */
#include "console/keyboard_controller.h"

int keystroke_port_bytes(const KeyEvent& key, unsigned char* bytes) {
  int n = 0;
  if (key.alt) bytes[n++] = key_decoding::kAltMake;
  if (key.extended) bytes[n++] = 0xE0;
  bytes[n++] = key.make;
  if (key.extended) bytes[n++] = 0xE0;
  bytes[n++] = static_cast<unsigned char>(key.make | 0x80);
  if (key.alt) bytes[n++] = static_cast<unsigned char>(key_decoding::kAltMake | 0x80);
  return n;
}

bool KeyboardController::Press(const KeyEvent& key) {
  if (port_count == kPortCapacity) return false;
  // The old count picks the slot: first 1023 and count 1 give 1024 % 1024 = 0.
  port[(port_first + port_count++) % kPortCapacity] = key;
  if (key_count == kKeyBufferCapacity) {
    // The oldest has long left the port: it is more than kPortCapacity
    // keystrokes old.
    key_first = (key_first + 1) % kKeyBufferCapacity;
    // Down to 2047, so the newcomer lands in the slot just freed and the count returns to 2048.
    --key_count;
  }
  keys[(key_first + key_count++) % kKeyBufferCapacity] = key;
  return true;
}

unsigned char KeyboardController::ReadPort() {
  if (port_count > 0) {
    unsigned char bytes[kMaxPortBytesPerKey];
    // Rebuilt at every read; only port_bytes_read remembers the place within the keystroke.
    int n = keystroke_port_bytes(port[port_first], bytes);
    last_port_byte = bytes[port_bytes_read++];
    if (port_bytes_read == n) {
      port_bytes_read = 0;
      port_first = (port_first + 1) % kPortCapacity;
      --port_count;
    }
  }
  return last_port_byte;
}

int KeyboardController::TakeKey() {
  // Served before the ring, so keys pressed between the two calls cannot split the pair.
  if (pending_make >= 0) {
    int make = pending_make;
    pending_make = -1;
    return make;
  }
  KeyEvent key = keys[key_first];
  key_first = (key_first + 1) % kKeyBufferCapacity;
  --key_count;
  if (key.ascii == 0) pending_make = key.make;
  return key.ascii;
}
