// Feeds the key decoder any bytes at any pace and the keyboard controller any
// burst of the keys that come out, and checks what comes out.
//
// The input: two bytes of timing, then the bytes a terminal sent. Bit i % 16
// of the timing says whether byte i arrived after the escape wait had passed
// since the byte before it (late) or 1 ms after it. The bytes are fed whole,
// cut in two at a point the input chooses, and one byte at a time:
//   - the three feedings give the same keys;
//   - an escape sequence ("ESC [ ... final", "ESC O x", an X10 mouse report
//     "ESC [ M b x y") never gives Esc or a Space; a sequence cut short by a
//     late byte is dropped and the late byte decoded on its own;
//   - the Esc keys are exactly the ESC bytes that nothing followed in time,
//     Alt+Esc those that one more ESC followed; each Space byte outside a
//     sequence gives one Space key, with Alt after an ESC in time;
//   - what waits at the end (a lone ESC, an unfinished sequence) is decided
//     once the escape wait has passed, and not before.
// The expected counts come from a scan of the input that knows the sequence
// grammar but none of the decoder's code.
//
// Then the keys go, round after round, into a keyboard controller whose port
// is read a few bytes after each keystroke, the way the driver reads it (a
// key taken after each Space make), until the port has been full and lost
// keystrokes and the key buffer has dropped its oldest:
//   - every Space make read finds a keystroke waiting;
//   - the port gives the bytes of the keystrokes it kept, whole and in order,
//     and loses a keystroke only when it is full;
//   - neither holds more than its capacity;
//   - an Esc pressed once the burst is over gets into the port.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/key_decoder.h"
#include "console/keyboard_controller.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::uint8_t kEsc = 0x1B;

struct Expected {
  int esc = 0;
  int alt_esc = 0;
  int space = 0;
  int alt_space = 0;
  bool waiting_at_end = false;  // a lone ESC or an unfinished sequence
  bool esc_at_end = false;      // of which a lone ESC (or two)
};

bool sequence_body(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F && byte != '$'; }
bool sequence_final(std::uint8_t byte) { return (byte >= 0x40 && byte <= 0x7E) || byte == '$'; }

Expected scan(const std::uint8_t* data, const std::vector<bool>& late, std::size_t size) {
  Expected expected;
  std::size_t i = 0;
  auto waits_at_end = [&](bool esc) {
    expected.waiting_at_end = true;
    expected.esc_at_end = esc;
    i = size;
  };
  while (i < size) {
    if (data[i] != kEsc) {
      if (data[i] == ' ') ++expected.space;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool alt = false;
    if (j < size && !late[j] && data[j] == kEsc) {
      alt = true;
      ++j;
    }
    if (j == size || late[j] || (alt && data[j] == kEsc)) {  // nothing more in time
      if (j == size) {
        waits_at_end(true);
      } else {
        i = j;
      }
      ++(alt ? expected.alt_esc : expected.esc);
      continue;
    }
    if (data[j] == '[' || data[j] == 'O') {
      std::size_t k = j + 1;
      if (data[j] == '[') {
        while (k < size && !late[k] && sequence_body(data[k])) ++k;
      }
      if (k == size) {
        waits_at_end(false);
      } else if (late[k]) {
        i = k;  // dropped; the late byte on its own
      } else if (!sequence_final(data[k])) {
        i = k;  // broken off: the byte on its own
      } else if (data[j] == '[' && data[k] == 'M' && k == j + 1) {
        std::size_t m = k + 1;
        while (m < size && m < k + 4 && !late[m]) ++m;
        if (m == k + 4) {
          i = m;  // a whole mouse report
        } else if (m == size) {
          waits_at_end(false);
        } else {
          i = m;
        }
      } else {
        i = k + 1;  // complete
      }
      continue;
    }
    if (data[j] == ' ') ++expected.alt_space;
    i = j + 1;
  }
  return expected;
}

struct Timed {
  const std::uint8_t* data;
  std::vector<long long> at;  // arrival of each byte
};

void feed(KeyDecoder& decoder, const Timed& input, std::size_t from, std::size_t to,
          std::vector<KeyEvent>& keys) {
  for (std::size_t i = from; i < to; ++i) {
    KeyEvent out[key_decoding::kMaxEventsPerByte];
    int count = decoder.Feed(input.data[i], input.at[i], out);
    require(count >= 0 && count <= key_decoding::kMaxEventsPerByte);
    keys.insert(keys.end(), out, out + count);
  }
}

// What waits at the end is decided once the escape wait has passed.
void finish(KeyDecoder& decoder, long long last, const Expected& expected,
            std::vector<KeyEvent>& keys) {
  const long long wait = key_decoding::kEscapeWaitMs;
  KeyEvent out[1];
  require(decoder.Expire(last + wait - 1, out) == 0);
  require((decoder.WaitMs(last + wait - 1) >= 0) == expected.waiting_at_end);
  int count = decoder.Expire(last + wait, out);
  require(count == (expected.esc_at_end ? 1 : 0));
  if (count == 1) require(out[0].make == key_decoding::kEscMake);
  require(decoder.WaitMs(last + wait) == -1);
  keys.insert(keys.end(), out, out + count);
}

// The port bytes of a keystroke, as a PC keyboard sends them.
void append_port_bytes(const KeyEvent& key, std::vector<int>& bytes) {
  if (key.alt) bytes.push_back(0x38);
  if (key.extended) bytes.push_back(0xE0);
  bytes.push_back(key.make);
  if (key.extended) bytes.push_back(0xE0);
  bytes.push_back(key.make | 0x80);
  if (key.alt) bytes.push_back(0xB8);
}

void burst_through_the_port(const std::vector<KeyEvent>& keys, const std::uint8_t* data,
                            std::size_t size) {
  const int q = KeyboardController::kPortCapacity, b = KeyboardController::kKeyBufferCapacity;
  KeyboardController controller;
  std::vector<int> sent;  // bytes of the keystrokes the port kept
  std::vector<int> read;
  auto read_one = [&] {
    bool unread = controller.PortUnread();
    unsigned char byte = controller.ReadPort();
    if (!unread) return;
    read.push_back(byte);
    if (byte == 57) {
      require(controller.KeyWaiting());
      controller.TakeKey();
    }
  };
  auto press = [&](const KeyEvent& key) {
    bool full = controller.port_count == q;
    bool kept = controller.Press(key);
    require(kept == !full);
    if (kept) append_port_bytes(key, sent);
    require(controller.port_count <= q && controller.key_count <= b);
    return kept;
  };
  std::size_t x = 0;
  auto next_key = [&]() -> const KeyEvent& {
    const KeyEvent& key = keys[x];
    x = (x + 1) % keys.size();
    return key;
  };
  // Zero to two reads after each keystroke, as the input says; then, with no
  // reads, until the port is full and loses one; then as the input says again.
  for (int pressed = 0; pressed < q + b + 16; ++pressed) {
    press(next_key());
    int reads = data[pressed % size] % 8 == 0 ? 2 : data[pressed % size] % 8 == 1 ? 1 : 0;
    for (int r = 0; r < reads; ++r) read_one();
    if (pressed == b / 2) {
      while (press(next_key())) {
      }
    }
  }
  read_one();  // the burst over: a keystroke read leaves room
  for (int r = 0; r < KeyboardController::kMaxPortBytesPerKey; ++r) read_one();
  require(controller.Press(KeyEvent{key_decoding::kEscMake, false, 27}));
  sent.push_back(1);
  sent.push_back(129);
  while (controller.PortUnread()) read_one();
  require(read == sent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t raw_size) {
  if (raw_size < 2) return 0;
  unsigned timing = raw[0] | (raw[1] << 8);
  const std::uint8_t* data = raw + 2;
  std::size_t size = raw_size - 2;
  std::vector<bool> late(size);
  Timed input{data, std::vector<long long>(size)};
  long long now = 0;
  for (std::size_t i = 0; i < size; ++i) {
    late[i] = i > 0 && ((timing >> (i % 16)) & 1) != 0;
    now += late[i] ? key_decoding::kEscapeWaitMs : 1;
    input.at[i] = now;
  }
  long long last = size == 0 ? 0 : input.at[size - 1];
  Expected expected = scan(data, late, size);

  KeyDecoder whole;
  std::vector<KeyEvent> keys;
  feed(whole, input, 0, size, keys);
  finish(whole, last, expected, keys);

  std::size_t cut = size == 0 ? 0 : (raw[0] * size) / 256;
  KeyDecoder in_two;
  std::vector<KeyEvent> keys_in_two;
  feed(in_two, input, 0, cut, keys_in_two);
  feed(in_two, input, cut, size, keys_in_two);
  finish(in_two, last, expected, keys_in_two);
  require(keys_in_two == keys);

  KeyDecoder bytewise;
  std::vector<KeyEvent> keys_bytewise;
  for (std::size_t i = 0; i < size; ++i) feed(bytewise, input, i, i + 1, keys_bytewise);
  finish(bytewise, last, expected, keys_bytewise);
  require(keys_bytewise == keys);

  Expected counted;
  for (const KeyEvent& key : keys) {
    require(key.make >= 0x01 && key.make <= 0x58);
    require(!key.alt || key.ascii == 0);
    if (key.make == key_decoding::kEscMake) ++(key.alt ? counted.alt_esc : counted.esc);
    if (key.make == key_decoding::kSpaceMake) ++(key.alt ? counted.alt_space : counted.space);
  }
  require(counted.esc == expected.esc && counted.alt_esc == expected.alt_esc);
  require(counted.space == expected.space && counted.alt_space == expected.alt_space);

  if (!keys.empty()) burst_through_the_port(keys, data, size);
  return 0;
}
