// Decoding of the bytes a terminal sends for keystrokes into PC keys.
//
// KeyDecoder is a pure state machine: bytes go in with the time they arrived,
// key events come out. It does no I/O and reads no clock, so tests and the
// fuzzer can feed it any bytes at any pace.
//
//   plain bytes   letters (both cases), digits, punctuation, Space, Tab,
//                 Enter (CR or LF), Backspace (DEL or BS) and Esc each give
//                 one key; other control bytes and bytes 0x80..0xFF give none
//   ESC [ ... F   a control sequence: parameter and intermediate bytes
//                 0x20..0x3F, then a final byte 0x40..0x7E. Arrows, Home, End,
//                 Insert, Delete, PgUp, PgDn and F1..F12 are recognised
//                 ("ESC [ A", "ESC [ 1;5A", "ESC [ 3~", "ESC [ 15~", ...);
//                 any other complete sequence gives no key. A byte that can
//                 neither continue nor end the sequence drops what came so
//                 far and is decoded on its own.
//   ESC O F       the same keys in application mode ("ESC O A", "ESC O P")
//   ESC           alone: the Esc key, once kEscapeWaitMs pass with no byte
//                 after it; followed by any byte other than '[' or 'O', the
//                 Esc key at once, and that byte is decoded on its own.
#pragma once

namespace key_decoding {

// Set-1 make codes of the keys the program acts on.
constexpr unsigned char kEscMake = 0x01;
constexpr unsigned char kSpaceMake = 0x39;

// How long a lone ESC waits for the rest of a sequence before it is the
// Esc key. Terminals send a whole sequence in one write, so the bytes of one
// key come well within this.
constexpr long long kEscapeWaitMs = 50;

// The most key events one call of KeyDecoder::Feed can give: a lone Esc
// decided by the byte's late arrival, and the key of that byte.
constexpr int kMaxEventsPerByte = 2;

}  // namespace key_decoding

// One keystroke as a PC keyboard reports it.
struct KeyEvent {
  unsigned char make;   // scan code set 1 make code, 0x01..0x7F
  bool extended;        // sent after the 0xE0 prefix (grey cursor block keys)
  unsigned char ascii;  // the character getch gives, 0 for a key without one

  bool operator==(const KeyEvent& other) const {
    return make == other.make && extended == other.extended && ascii == other.ascii;
  }
};

struct KeyDecoder {
  enum State { kGround, kEscape, kControlSequence, kApplicationKey };

  // Parameter bytes kept of a control sequence; longer ones are dropped.
  static constexpr int kMaxParameters = 16;

  State state = kGround;
  long long escape_time_ms = 0;  // arrival of the ESC that began the sequence
  char parameters[kMaxParameters];
  int parameter_count = 0;
  bool overlong = false;  // more parameter bytes came than fit

  // Takes one byte that arrived at now_ms (any clock that does not go
  // backwards); writes the keys it completes to out and returns their count,
  // at most key_decoding::kMaxEventsPerByte.
  int Feed(unsigned char byte, long long now_ms, KeyEvent* out);

  // Gives the Esc key (returns 1) when a lone ESC has waited its time at
  // now_ms; otherwise returns 0.
  int Expire(long long now_ms, KeyEvent* out);

  // Milliseconds from now_ms until Expire decides a lone ESC; -1 when no ESC
  // waits.
  long long WaitMs(long long now_ms) const;

  // The input has ended: a lone ESC is the Esc key (returns 1), an
  // unfinished sequence is dropped.
  int End(KeyEvent* out);

 private:
  int Ground(unsigned char byte, long long now_ms, KeyEvent* out);
  int FinishControlSequence(unsigned char final_byte, KeyEvent* out);
  int FinishApplicationKey(unsigned char final_byte, KeyEvent* out);
};
