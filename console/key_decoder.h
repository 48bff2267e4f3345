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
//                 0x20..0x3F except '$', then a final byte 0x40..0x7E or '$'.
//                 Arrows, Home, End, Insert, Delete, PgUp, PgDn and F1..F12
//                 are recognised ("ESC [ A", "ESC [ 1;5A", "ESC [ 3~",
//                 "ESC [ 15~", and rxvt's "ESC [ 23$", "ESC [ 23^",
//                 "ESC [ 23@" with Shift, Ctrl, Ctrl+Shift); any other
//                 complete sequence gives no key. A byte that can neither
//                 continue nor end the sequence drops what came so far and is
//                 decoded on its own.
//   ESC [ M b x y an X10 mouse report: the three bytes after "ESC [ M",
//                 whatever they are, belong to it; it gives no key
//   ESC O F       the same keys in application mode ("ESC O A", "ESC O P")
//   ESC x         any other byte x within kEscapeWaitMs of the ESC: the key
//                 of x with Alt held ("ESC a" is Alt+A, "ESC ESC [ A" is
//                 Alt+Up, "ESC ESC" Alt+Esc), never the Esc key
//   ESC           alone: the Esc key, once kEscapeWaitMs pass with no byte
//                 after it
// A sequence still unfinished when kEscapeWaitMs pass with no byte after its
// latest one is dropped, so that a key the terminal cut short or the decoder
// does not know never swallows the keys typed after it; a byte that arrives
// later is decoded on its own.
#pragma once

namespace key_decoding {

// Set-1 make codes of the keys the program acts on.
constexpr unsigned char kEscMake = 0x01;
constexpr unsigned char kSpaceMake = 0x39;

// The Alt key's make code: it is pressed before and released after a key
// typed with Alt.
constexpr unsigned char kAltMake = 0x38;

// How long a lone ESC, or a sequence begun, waits for its next byte before
// it is decided: the Esc key, or dropped. Terminals send a whole sequence in
// one write, so the bytes of one key come well within this.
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
                        // and for every key typed with Alt
  bool alt = false;     // typed with Alt held: Alt make before, release after

  bool operator==(const KeyEvent& other) const {
    return make == other.make && extended == other.extended && ascii == other.ascii &&
           alt == other.alt;
  }
};

struct KeyDecoder {
  enum State { kGround, kEscape, kControlSequence, kApplicationKey, kMouseReport };

  // Bytes of an X10 mouse report after "ESC [ M".
  static constexpr int kMouseReportBytes = 3;

  // Parameter bytes kept of a control sequence; longer ones are dropped.
  static constexpr int kMaxParameters = 16;

  State state = kGround;
  long long last_byte_ms = 0;  // arrival of the latest byte of a sequence begun
  bool alt = false;            // an ESC came before this one's key: Alt held
  char parameters[kMaxParameters];
  int parameter_count = 0;
  bool overlong = false;  // more parameter bytes came than fit
  int mouse_bytes_left = 0;

  // Takes one byte that arrived at now_ms (any clock that does not go
  // backwards); writes the keys it completes to out and returns their count,
  // at most key_decoding::kMaxEventsPerByte.
  int Feed(unsigned char byte, long long now_ms, KeyEvent* out);

  // Once the wait has passed at now_ms: gives the Esc key (returns 1) for a
  // lone ESC (Alt+Esc after two), drops an unfinished sequence; otherwise
  // returns 0 and changes nothing.
  int Expire(long long now_ms, KeyEvent* out);

  // Milliseconds from now_ms until Expire decides; -1 when nothing waits.
  long long WaitMs(long long now_ms) const;

  // The input has ended: a lone ESC is the Esc key (returns 1), an
  // unfinished sequence is dropped.
  int End(KeyEvent* out);

 private:
  int Ground(unsigned char byte, long long now_ms, KeyEvent* out);
  int Decide(KeyEvent* out);
  // Marks the count keys at out as typed with Alt when an ESC came first.
  int WithAlt(int count, KeyEvent* out);
  int FinishControlSequence(unsigned char final_byte, KeyEvent* out);
  int FinishApplicationKey(unsigned char final_byte, KeyEvent* out);
};
