// Feeds the key decoder any bytes, whole, cut in two at a point the input
// chooses, and one byte at a time, and checks what comes out:
//   - the three feedings give the same keys;
//   - an escape sequence ("ESC [ ... final", "ESC O x") never gives Esc: the
//     Esc keys are exactly the ESC bytes that begin no sequence;
//   - each Space byte outside a sequence gives one Space key, which the
//     keyboard port shows as one make (57) and one release (185);
//   - a lone ESC at the end is no key before the escape wait has passed and
//     the Esc key once it has.
// The expected counts come from a scan of the whole input that knows the
// sequence grammar but none of the decoder's code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/console/key_decoder.h"
#include "app/console/keyboard.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Expected {
  int esc = 0;
  int space = 0;
  bool esc_waiting_at_end = false;
};

bool sequence_body(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool sequence_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

Expected scan(const std::uint8_t* data, std::size_t size) {
  Expected expected;
  std::size_t i = 0;
  while (i < size) {
    if (data[i] != 0x1B) {
      if (data[i] == ' ') ++expected.space;
      ++i;
      continue;
    }
    if (i + 1 == size) {  // the input ends on a lone ESC
      expected.esc_waiting_at_end = true;
      ++expected.esc;
      ++i;
    } else if (data[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < size && sequence_body(data[j])) ++j;
      if (j == size) {
        i = size;  // unfinished
      } else if (sequence_final(data[j])) {
        i = j + 1;  // complete
      } else {
        i = j;  // broken off: the byte counts on its own
      }
    } else if (data[i + 1] == 'O') {
      if (i + 2 == size) {
        i = size;
      } else if (sequence_final(data[i + 2])) {
        i += 3;
      } else {
        i += 2;
      }
    } else {  // ESC before a byte that begins no sequence
      ++expected.esc;
      ++i;
    }
  }
  return expected;
}

void feed(KeyDecoder& decoder, const std::uint8_t* data, std::size_t size, std::vector<KeyEvent>& keys) {
  for (std::size_t i = 0; i < size; ++i) {
    KeyEvent out[key_decoding::kMaxEventsPerByte];
    int count = decoder.Feed(data[i], 0, out);
    require(count >= 0 && count <= key_decoding::kMaxEventsPerByte);
    keys.insert(keys.end(), out, out + count);
  }
}

// The lone ESC at the end waits for its time; the keys of the input are then
// complete.
void finish(KeyDecoder& decoder, bool esc_waiting, std::vector<KeyEvent>& keys) {
  KeyEvent out[1];
  require(decoder.Expire(key_decoding::kEscapeWaitMs - 1, out) == 0);
  require((decoder.WaitMs(key_decoding::kEscapeWaitMs - 1) >= 0) == esc_waiting);
  int count = decoder.Expire(key_decoding::kEscapeWaitMs, out);
  require(count == (esc_waiting ? 1 : 0));
  if (count == 1) require(out[0].make == key_decoding::kEscMake);
  keys.insert(keys.end(), out, out + count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Expected expected = scan(data, size);

  KeyDecoder whole;
  std::vector<KeyEvent> keys;
  feed(whole, data, size, keys);
  finish(whole, expected.esc_waiting_at_end, keys);

  std::size_t cut = size == 0 ? 0 : (data[0] * size) / 256;
  KeyDecoder in_two;
  std::vector<KeyEvent> keys_in_two;
  feed(in_two, data, cut, keys_in_two);
  feed(in_two, data + cut, size - cut, keys_in_two);
  finish(in_two, expected.esc_waiting_at_end, keys_in_two);
  require(keys_in_two == keys);

  KeyDecoder bytewise;
  std::vector<KeyEvent> keys_bytewise;
  for (std::size_t i = 0; i < size; ++i) feed(bytewise, data + i, 1, keys_bytewise);
  finish(bytewise, expected.esc_waiting_at_end, keys_bytewise);
  require(keys_bytewise == keys);

  int esc = 0;
  int space = 0;
  for (const KeyEvent& key : keys) {
    require(key.make >= 0x01 && key.make <= 0x58);
    if (key.make == key_decoding::kEscMake) ++esc;
    if (key.make == key_decoding::kSpaceMake) ++space;
  }
  require(esc == expected.esc);
  require(space == expected.space);

  // Through the keyboard port, read as fast as the keys come.
  KeyboardController controller;
  int space_made = 0;
  int space_released = 0;
  for (const KeyEvent& key : keys) {
    controller.Press(key);
    while (controller.port_count > 0) {
      unsigned char byte = controller.ReadPort();
      if (byte == 57) ++space_made;
      if (byte == 185) ++space_released;
    }
  }
  require(space_made == expected.space && space_released == expected.space);
  return 0;
}
