#include "console/key_decoder.h"

namespace {

constexpr unsigned char kEscapeByte = 0x1B;

// Keys of the main block: the byte a terminal sends for the key, the make
// code of the key in scan code set 1, and the character getch gives. Shifted
// characters share the make code of their key; the keyboard emulation sends
// no Shift make or release around them.
struct CharacterKey {
  unsigned char byte;
  unsigned char make;
  unsigned char ascii;
};

constexpr CharacterKey kCharacterKeys[] = {
    {'1', 0x02, '1'},   {'!', 0x02, '!'},   {'2', 0x03, '2'}, {'@', 0x03, '@'}, {'3', 0x04, '3'},
    {'#', 0x04, '#'},   {'4', 0x05, '4'},   {'$', 0x05, '$'}, {'5', 0x06, '5'}, {'%', 0x06, '%'},
    {'6', 0x07, '6'},   {'^', 0x07, '^'},   {'7', 0x08, '7'}, {'&', 0x08, '&'}, {'8', 0x09, '8'},
    {'*', 0x09, '*'},   {'9', 0x0A, '9'},   {'(', 0x0A, '('}, {'0', 0x0B, '0'}, {')', 0x0B, ')'},
    {'-', 0x0C, '-'},   {'_', 0x0C, '_'},   {'=', 0x0D, '='}, {'+', 0x0D, '+'}, {0x7F, 0x0E, 8},
    {0x08, 0x0E, 8},  // Backspace: DEL or BS
    {'\t', 0x0F, 9},  // Tab
    {'q', 0x10, 'q'},   {'w', 0x11, 'w'},   {'e', 0x12, 'e'}, {'r', 0x13, 'r'}, {'t', 0x14, 't'},
    {'y', 0x15, 'y'},   {'u', 0x16, 'u'},   {'i', 0x17, 'i'}, {'o', 0x18, 'o'}, {'p', 0x19, 'p'},
    {'[', 0x1A, '['},   {'{', 0x1A, '{'},   {']', 0x1B, ']'}, {'}', 0x1B, '}'}, {'\r', 0x1C, 13},
    {'\n', 0x1C, 13},  // Enter: CR, or LF after input mapping
    {'a', 0x1E, 'a'},   {'s', 0x1F, 's'},   {'d', 0x20, 'd'}, {'f', 0x21, 'f'}, {'g', 0x22, 'g'},
    {'h', 0x23, 'h'},   {'j', 0x24, 'j'},   {'k', 0x25, 'k'}, {'l', 0x26, 'l'}, {';', 0x27, ';'},
    {':', 0x27, ':'},   {'\'', 0x28, '\''}, {'"', 0x28, '"'}, {'`', 0x29, '`'}, {'~', 0x29, '~'},
    {'\\', 0x2B, '\\'}, {'|', 0x2B, '|'},   {'z', 0x2C, 'z'}, {'x', 0x2D, 'x'}, {'c', 0x2E, 'c'},
    {'v', 0x2F, 'v'},   {'b', 0x30, 'b'},   {'n', 0x31, 'n'}, {'m', 0x32, 'm'}, {',', 0x33, ','},
    {'<', 0x33, '<'},   {'.', 0x34, '.'},   {'>', 0x34, '>'}, {'/', 0x35, '/'}, {'?', 0x35, '?'},
    {' ', 0x39, ' '},  // Space
};

// Keys named by the final byte of "ESC [ ... F" or "ESC O F". The cursor
// block keys are extended keys; the function keys are not.
struct FinalKey {
  unsigned char final_byte;
  KeyEvent key;
};

constexpr FinalKey kFinalKeys[] = {
    {'A', {0x48, true, 0}},   // Up
    {'B', {0x50, true, 0}},   // Down
    {'C', {0x4D, true, 0}},   // Right
    {'D', {0x4B, true, 0}},   // Left
    {'H', {0x47, true, 0}},   // Home
    {'F', {0x4F, true, 0}},   // End
    {'P', {0x3B, false, 0}},  // F1
    {'Q', {0x3C, false, 0}},  // F2
    {'R', {0x3D, false, 0}},  // F3
    {'S', {0x3E, false, 0}},  // F4
};

// Keys named by the number of "ESC [ n ~" (with or without ";modifiers").
struct NumberedKey {
  int number;
  KeyEvent key;
};

constexpr NumberedKey kNumberedKeys[] = {
    {1, {0x47, true, 0}},    // Home
    {2, {0x52, true, 0}},    // Insert
    {3, {0x53, true, 0}},    // Delete
    {4, {0x4F, true, 0}},    // End
    {5, {0x49, true, 0}},    // PgUp
    {6, {0x51, true, 0}},    // PgDn
    {7, {0x47, true, 0}},    // Home (rxvt)
    {8, {0x4F, true, 0}},    // End (rxvt)
    {11, {0x3B, false, 0}},  // F1
    {12, {0x3C, false, 0}},  // F2
    {13, {0x3D, false, 0}},  // F3
    {14, {0x3E, false, 0}},  // F4
    {15, {0x3F, false, 0}},  // F5
    {17, {0x40, false, 0}},  // F6
    {18, {0x41, false, 0}},  // F7
    {19, {0x42, false, 0}},  // F8
    {20, {0x43, false, 0}},  // F9
    {21, {0x44, false, 0}},  // F10
    {23, {0x57, false, 0}},  // F11
    {24, {0x58, false, 0}},  // F12
};

// rxvt ends the numbered keys with '$' (Shift), '^' (Ctrl) and '@'
// (Ctrl+Shift) in place of '~'; '$' is no intermediate byte in key input.
bool is_numbered_final(unsigned char byte) {
  return byte == '~' || byte == '$' || byte == '^' || byte == '@';
}
bool is_sequence_body(unsigned char byte) { return byte >= 0x20 && byte <= 0x3F && byte != '$'; }
bool is_final(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || byte == '$'; }

const KeyEvent kEscKey{key_decoding::kEscMake, false, 27};

int key_of_final(unsigned char final_byte, KeyEvent* out) {
  for (const FinalKey& entry : kFinalKeys) {
    if (entry.final_byte == final_byte) {
      *out = entry.key;
      return 1;
    }
  }
  return 0;
}

}  // namespace

int KeyDecoder::Feed(unsigned char byte, long long now_ms, KeyEvent* out) {
  int count = Expire(now_ms, out);
  out += count;
  last_byte_ms = now_ms;
  switch (state) {
    case kGround: return count + Ground(byte, now_ms, out);
    case kEscape:
      if (byte == '[') {
        state = kControlSequence;
        parameter_count = 0;
        overlong = false;
        return count;
      }
      if (byte == 'O') {
        state = kApplicationKey;
        return count;
      }
      if (byte == kEscapeByte) {
        if (!alt) {  // ESC ESC: Alt with whatever key follows
          alt = true;
          return count;
        }
        // A third ESC: Alt+Esc, and this ESC begins anew.
        *out = kEscKey;
        WithAlt(1, out);
        alt = false;
        return count + 1;
      }
      // ESC before any other byte: that byte's key with Alt held.
      state = kGround;
      alt = true;
      return count + WithAlt(Ground(byte, now_ms, out), out);
    case kControlSequence:
      if (is_sequence_body(byte)) {
        if (parameter_count < kMaxParameters) {
          parameters[parameter_count++] = static_cast<char>(byte);
        } else {
          overlong = true;
        }
        return count;
      }
      state = kGround;
      if (byte == 'M' && parameter_count == 0) {
        state = kMouseReport;
        mouse_bytes_left = kMouseReportBytes;
        alt = false;
        return count;
      }
      if (is_final(byte)) return count + WithAlt(FinishControlSequence(byte, out), out);
      alt = false;
      return count + Ground(byte, now_ms, out);
    case kApplicationKey:
      state = kGround;
      if (is_final(byte)) return count + WithAlt(FinishApplicationKey(byte, out), out);
      alt = false;
      return count + Ground(byte, now_ms, out);
    case kMouseReport:
      if (--mouse_bytes_left == 0) state = kGround;
      return count;
  }
  return count;
}

int KeyDecoder::WithAlt(int count, KeyEvent* out) {
  if (alt) {
    for (int x = 0; x < count; ++x) {
      out[x].alt = true;
      out[x].ascii = 0;  // as on a PC: Alt+key has no character, getch gives 0 then the make code
    }
  }
  alt = false;
  return count;
}

int KeyDecoder::Decide(KeyEvent* out) {
  State decided = state;
  state = kGround;
  if (decided != kEscape) {
    alt = false;
    return 0;  // an unfinished sequence is dropped
  }
  *out = kEscKey;  // a lone ESC; Alt+Esc after two
  return WithAlt(1, out);
}

int KeyDecoder::Expire(long long now_ms, KeyEvent* out) {
  if (state == kGround || now_ms - last_byte_ms < key_decoding::kEscapeWaitMs) return 0;
  return Decide(out);
}

long long KeyDecoder::WaitMs(long long now_ms) const {
  if (state == kGround) return -1;
  long long left = last_byte_ms + key_decoding::kEscapeWaitMs - now_ms;
  return left > 0 ? left : 0;
}

int KeyDecoder::End(KeyEvent* out) { return Decide(out); }

int KeyDecoder::Ground(unsigned char byte, long long now_ms, KeyEvent* out) {
  if (byte == kEscapeByte) {
    state = kEscape;
    alt = false;
    last_byte_ms = now_ms;
    return 0;
  }
  for (const CharacterKey& entry : kCharacterKeys) {
    if (entry.byte == byte) {
      *out = KeyEvent{entry.make, false, entry.ascii};
      return 1;
    }
  }
  // Capitals: the make code of the letter.
  if (byte >= 'A' && byte <= 'Z') {
    int count = Ground(static_cast<unsigned char>(byte - 'A' + 'a'), now_ms, out);
    out->ascii = byte;
    return count;
  }
  return 0;
}

// parameters holds "", "n", "n;m" or "1;m": the key number (or nothing) and
// the modifiers, which are ignored (Ctrl+Up is Up, rxvt's Shift+F11 F11).
int KeyDecoder::FinishControlSequence(unsigned char final_byte, KeyEvent* out) {
  if (overlong) return 0;
  int number = 0;
  int x = 0;
  for (; x < parameter_count && parameters[x] != ';'; ++x) {
    if (parameters[x] < '0' || parameters[x] > '9') return 0;
    if (number < 1000) number = number * 10 + (parameters[x] - '0');  // no key is >= 1000
  }
  for (int y = x; y < parameter_count; ++y) {
    if (parameters[y] != ';' && (parameters[y] < '0' || parameters[y] > '9')) return 0;
  }
  if (!is_numbered_final(final_byte)) return key_of_final(final_byte, out);
  for (const NumberedKey& entry : kNumberedKeys) {
    if (entry.number == number) {
      *out = entry.key;
      return 1;
    }
  }
  return 0;
}

int KeyDecoder::FinishApplicationKey(unsigned char final_byte, KeyEvent* out) {
  return key_of_final(final_byte, out);
}
