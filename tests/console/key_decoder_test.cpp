// The key decoder: terminal bytes in, PC keys out.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using key_decoding::kEscapeWaitMs;

// Renders keys for failure messages. The character is printed as its decimal code, so the letter a
// reads [1E '97'] and Alt with the up arrow reads [Alt E0 48 '0']. The longest form has 18
// characters, which fits the 32-byte buffer with its terminator.
std::string describe(const std::vector<KeyEvent>& keys) {
  std::string text;
  for (const KeyEvent& key : keys) {
    char one[32];
    std::snprintf(one, sizeof one, "[%s%s%02X '%d'] ", key.alt ? "Alt " : "",
                  key.extended ? "E0 " : "", key.make, key.ascii);
    text += one;
  }
  return text.empty() ? "(none)" : text;
}

// Makes raw input readable in a failure message, with a space after each byte: the up arrow's
// sequence comes out as "ESC [ A ". A space in the input therefore shows as two spaces.
std::string printable(const std::string& bytes) {
  std::string text;
  // Taken as unsigned char, a byte such as 0xE9 stays positive and prints as \xE9; as a signed
  // char it would be sign-extended to eight hex digits and cut off by the small buffer.
  for (unsigned char byte : bytes) {
    if (byte == 0x1B) {
      text += "ESC ";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X ", byte);
      text += hex;
    } else {
      text += static_cast<char>(byte);
      text += ' ';
    }
  }
  return text;
}

// Gives all the bytes the same arrival time and appends to keys without clearing it, so that a
// test can call this several times with later times and compare the whole outcome at once.
void feed(KeyDecoder& decoder, const std::string& bytes, long long now,
          std::vector<KeyEvent>& keys) {
  for (unsigned char byte : bytes) {
    // One byte can yield more than one key: a byte that arrives too late for a pending ESC brings
    // out that Esc and then its own key. Only the first count entries are filled in.
    KeyEvent out[key_decoding::kMaxEventsPerByte];
    int count = decoder.Feed(byte, now, out);
    keys.insert(keys.end(), out, out + count);
  }
}

// The bytes in two pieces cut at `cut`, both within one escape wait, then a
// look at the clock long after.
std::vector<KeyEvent> decode_cut(const std::string& bytes, std::size_t cut) {
  // The cut must not exceed the length, or substr throws. A cut at 0 or at the full length leaves
  // one piece empty, which feeds nothing, so those two cuts decode the bytes whole.
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  feed(decoder, bytes.substr(0, cut), 0, keys);
  // One millisecond short of the wait is the latest time at which the second piece still continues
  // a sequence begun at time 0.
  feed(decoder, bytes.substr(cut), kEscapeWaitMs - 1, keys);
  // Room for one key is enough here: what can still turn into a key once the bytes have run out is
  // a pending Esc, plain or with Alt.
  KeyEvent out[1];
  int count = decoder.Expire(10 * kEscapeWaitMs, out);
  keys.insert(keys.end(), out, out + count);
  return keys;
}

// Every byte on its own, each within the escape wait of the one before.
std::vector<KeyEvent> decode_bytewise(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  long long now = 0;
  for (char byte : bytes) {
    feed(decoder, std::string(1, byte), now, keys);
    // The clock moves on by almost a full wait after each byte, so a long sequence takes several
    // waits in total. It must still decode, because the gap between neighbours counts and not the
    // time since the ESC.
    now += kEscapeWaitMs - 1;
  }
  KeyEvent out[1];
  // The loop has already moved now past the last byte by one wait less a millisecond, so this
  // moment is well beyond the deadline.
  int count = decoder.Expire(now + kEscapeWaitMs, out);
  keys.insert(keys.end(), out, out + count);
  return keys;
}

// These three build the expected events with Alt not held. An arrow or function key has character
// 0; the extended flag stands for the E0 prefix, which function keys lack.
KeyEvent key(unsigned char make, unsigned char ascii) { return KeyEvent{make, false, ascii}; }
KeyEvent extended(unsigned char make) { return KeyEvent{make, true, 0}; }
KeyEvent function_key(unsigned char make) { return KeyEvent{make, false, 0}; }
// The key typed with Alt held: no character.
KeyEvent alt(KeyEvent held) {
  // The argument is a copy, so passing a shared constant such as kEsc leaves that constant
  // unchanged.
  held.alt = true;
  // With the character cleared, Alt with x and Alt with X are the same event, which is why both
  // cases in the table expect make code 0x2D and nothing to tell them apart.
  held.ascii = 0;
  return held;
}

const KeyEvent kEsc = key(0x01, 27);
const KeyEvent kUp = extended(0x48), kDown = extended(0x50), kRight = extended(0x4D),
               kLeft = extended(0x4B), kHome = extended(0x47), kEnd = extended(0x4F),
               kPgUp = extended(0x49), kPgDn = extended(0x51), kInsert = extended(0x52),
               kDelete = extended(0x53);

// One row of the table: input bytes and the full list of keys they must give, where an empty list
// means that the input is swallowed. The bytes are a std::string because one case contains a zero
// byte and passes its length, 7, explicitly.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<KeyEvent> keys;
};

// Some literals are split because a hex escape takes in all the hex digits after it: "\x1b"
// followed by "a" must not become one escape. Many dropped sequences end in a space or letter,
// which shows that the decoder stops at the right byte. An X10 mouse report, for one, is ESC [ M
// and three more bytes of any value, even ESC, so the fourth is a key again.
const std::vector<DecodeCase>& decode_cases() {
  // Built at the first call, from a running test, so the key constants above are already
  // initialised.
  static const std::vector<DecodeCase> cases = {
      {"up", "\x1b[A", {kUp}},
      {"down", "\x1b[B", {kDown}},
      {"right", "\x1b[C", {kRight}},
      {"left", "\x1b[D", {kLeft}},
      {"up application mode", "\x1bOA", {kUp}},
      {"left application mode", "\x1bOD", {kLeft}},
      {"ctrl up", "\x1b[1;5A", {kUp}},
      {"shift right", "\x1b[1;2C", {kRight}},
      {"home", "\x1b[H", {kHome}},
      {"home application mode", "\x1bOH", {kHome}},
      {"home numbered", "\x1b[1~", {kHome}},
      {"home rxvt", "\x1b[7~", {kHome}},
      {"end", "\x1b[F", {kEnd}},
      {"end application mode", "\x1bOF", {kEnd}},
      {"end numbered", "\x1b[4~", {kEnd}},
      {"end rxvt", "\x1b[8~", {kEnd}},
      {"insert", "\x1b[2~", {kInsert}},
      {"delete", "\x1b[3~", {kDelete}},
      {"ctrl delete", "\x1b[3;5~", {kDelete}},
      {"page up", "\x1b[5~", {kPgUp}},
      {"page down", "\x1b[6~", {kPgDn}},
      {"f1", "\x1bOP", {function_key(0x3B)}},
      {"f2", "\x1bOQ", {function_key(0x3C)}},
      {"f3", "\x1bOR", {function_key(0x3D)}},
      {"f4", "\x1bOS", {function_key(0x3E)}},
      {"f1 numbered", "\x1b[11~", {function_key(0x3B)}},
      {"shift f1", "\x1b[1;2P", {function_key(0x3B)}},
      {"f5", "\x1b[15~", {function_key(0x3F)}},
      {"f6", "\x1b[17~", {function_key(0x40)}},
      {"f8", "\x1b[19~", {function_key(0x42)}},
      {"f10", "\x1b[21~", {function_key(0x44)}},
      {"f11", "\x1b[23~", {function_key(0x57)}},
      {"f12", "\x1b[24~", {function_key(0x58)}},
      {"two sequences", "\x1b[A\x1b[B", {kUp, kDown}},
      {"rxvt shift f11", "\x1b[23$", {function_key(0x57)}},
      {"rxvt ctrl f11", "\x1b[23^", {function_key(0x57)}},
      {"rxvt ctrl shift f11", "\x1b[23@", {function_key(0x57)}},
      {"rxvt shift delete", "\x1b[3$", {kDelete}},
      {"rxvt shift f11 then space", "\x1b[23$ ", {function_key(0x57), key(0x39, ' ')}},
      {"rxvt unknown number then spaces", "\x1b[99$  ", {key(0x39, ' '), key(0x39, ' ')}},
      {"ctrl shift with no number", "\x1b[@ ", {key(0x39, ' ')}},
      {"x10 mouse report", "\x1b[M !!", {}},
      {"x10 mouse report then space",
       "\x1b[M   "
       " ",
       {key(0x39, ' ')}},
      {"x10 mouse report of any bytes",
       "\x1b[M\x1b\xff["
       "a",
       {key(0x1E, 'a')}},
      {"two x10 mouse reports", "\x1b[M !!\x1b[M#!!q", {key(0x10, 'q')}},
      {"sgr mouse report", "\x1b[<0;10;5M ", {key(0x39, ' ')}},
      {"numbered m is no mouse report", "\x1b[1M ", {key(0x39, ' ')}},
      {"enter cr", "\r", {key(0x1C, 13)}},
      {"enter lf", "\n", {key(0x1C, 13)}},
      {"tab", "\t", {key(0x0F, 9)}},
      {"backspace del", "\x7f", {key(0x0E, 8)}},
      {"backspace bs", "\x08", {key(0x0E, 8)}},
      {"space", " ", {key(0x39, ' ')}},
      {"space between letters", "a b", {key(0x1E, 'a'), key(0x39, ' '), key(0x30, 'b')}},
      {"minus equals", "-=", {key(0x0C, '-'), key(0x0D, '=')}},
      {"brackets", "[]", {key(0x1A, '['), key(0x1B, ']')}},
      {"semicolon quote backquote", ";'`", {key(0x27, ';'), key(0x28, '\''), key(0x29, '`')}},
      {"backslash comma dot slash",
       "\\,./",
       {key(0x2B, '\\'), key(0x33, ','), key(0x34, '.'), key(0x35, '/')}},
      {"shifted punctuation",
       "!?_:{|",
       {key(0x02, '!'), key(0x35, '?'), key(0x0C, '_'), key(0x27, ':'), key(0x1A, '{'),
        key(0x2B, '|')}},
      {"lone esc", "\x1b", {kEsc}},
      {"alt letter", "\x1bx", {alt(key(0x2D, 'x'))}},
      {"alt capital", "\x1bX", {alt(key(0x2D, 'X'))}},
      {"alt digit",
       "\x1b"
       "7",
       {alt(key(0x08, '7'))}},
      {"alt space", "\x1b ", {alt(key(0x39, ' '))}},
      {"alt enter", "\x1b\r", {alt(key(0x1C, 13))}},
      {"alt letters in a row",
       "\x1b"
       "a\x1b"
       "b",
       {alt(key(0x1E, 'a')), alt(key(0x30, 'b'))}},
      {"alt then plain letter",
       "\x1b"
       "ab",
       {alt(key(0x1E, 'a')), key(0x30, 'b')}},
      {"alt esc", "\x1b\x1b", {alt(kEsc)}},
      {"alt esc then esc", "\x1b\x1b\x1b", {alt(kEsc), kEsc}},
      {"alt up", "\x1b\x1b[A", {alt(kUp)}},
      {"alt f1", "\x1b\x1bOP", {alt(function_key(0x3B))}},
      {"alt with a byte of no key", "\x1b\x01", {}},
      {"alt with a high byte",
       "\x1b\xe9"
       "a",
       {key(0x1E, 'a')}},
      {"alt of an unknown sequence", "\x1b\x1b[Z ", {key(0x39, ' ')}},
      {"letters after a sequence", "\x1b[Cok", {kRight, key(0x18, 'o'), key(0x25, 'k')}},
      {"unknown final dropped", "\x1b[Z", {}},
      {"unknown number dropped", "\x1b[200~", {}},
      {"private sequence dropped", "\x1b[?1;2c", {}},
      {"intermediate byte dropped", "\x1b[1 q", {}},
      {"unknown application key dropped", "\x1bOx", {}},
      {"overlong sequence dropped", "\x1b[" + std::string(40, '1') + "~a", {key(0x1E, 'a')}},
      {"huge number dropped", "\x1b[99999999999999~", {}},
      {"control byte cancels a sequence", "\x1b[1\x01x", {key(0x2D, 'x')}},
      {"esc restarts a sequence", "\x1b[\x1b[B", {kDown}},
      {"cancelled application key", "\x1bO\r", {key(0x1C, 13)}},
      {"other control bytes ignored", std::string("\x01\x02\x03\x07\x0c\x1f\x00", 7), {}},
      {"high bytes ignored", "\x80\x9b\xc3\xa9\xff", {}},
      {"ignored bytes between keys",
       "a\x03\xff"
       "b",
       {key(0x1E, 'a'), key(0x30, 'b')}},
  };
  return cases;
}

TEST(KeyDecoder, DecodesEachCaseWholeInPiecesAndBytewise) {
  for (const DecodeCase& c : decode_cases()) {
    // The bound is inclusive so that the uncut input is tried too: the three bytes of the up arrow
    // are decoded at cuts 0, 1, 2 and 3.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      std::vector<KeyEvent> keys = decode_cut(c.bytes, cut);
      EXPECT_EQ(keys, c.keys) << c.name << ": " << printable(c.bytes) << "cut at " << cut
                              << "\n  expected " << describe(c.keys) << "\n  actual   "
                              << describe(keys);
    }
    // Two pieces leave just one pause in the input; this run pauses after each byte, so all the
    // half-read states of a sequence have to survive a delay.
    std::vector<KeyEvent> keys = decode_bytewise(c.bytes);
    EXPECT_EQ(keys, c.keys) << c.name << " byte by byte: " << printable(c.bytes) << "\n  expected "
                            << describe(c.keys) << "\n  actual   " << describe(keys);
  }
}

// The keyboard's rows give the make codes: each row's keys count up from the
// code of its first key, capitals on the same key as their letter.
TEST(KeyDecoder, LettersAndDigitsFollowTheKeyboardRows) {
  struct Row {
    const char* keys;
    unsigned char first_make;
  };
  const Row rows[] = {
      {"1234567890", 0x02}, {"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
  for (const Row& row : rows) {
    for (int x = 0; row.keys[x] != '\0'; ++x) {
      char plain = row.keys[x];
      std::vector<char> forms = {plain};
      // Digits get no second form, since their shifted keys are punctuation and not capitals.
      if (plain >= 'a' && plain <= 'z') forms.push_back(static_cast<char>(plain - 'a' + 'A'));
      for (char form : forms) {
        // The position in the row gives the code: e is at index 2 of the row that starts at 0x10,
        // so both e and E must have make code 0x12.
        std::vector<KeyEvent> expected = {
            key(static_cast<unsigned char>(row.first_make + x), static_cast<unsigned char>(form))};
        EXPECT_EQ(decode_cut(std::string(1, form), 1), expected) << "key '" << form << "'";
      }
    }
  }
}

// WaitMs tells how many milliseconds remain until a decision, or -1 with nothing pending. The ESC
// arrives at 100 and not at 0, so a deadline counted from zero instead of from the arrival would
// show up.
TEST(KeyDecoder, LoneEscWaitsItsTimeThenIsEscOnce) {
  KeyDecoder decoder;
  KeyEvent out[key_decoding::kMaxEventsPerByte];
  EXPECT_EQ(decoder.WaitMs(100), -1);
  EXPECT_EQ(decoder.Feed(0x1B, 100, out), 0);
  EXPECT_EQ(decoder.WaitMs(100), kEscapeWaitMs);
  // Expire may be called early without harm: it gives nothing, and the next line finds the ESC
  // still pending with 1 ms left.
  EXPECT_EQ(decoder.Expire(100 + kEscapeWaitMs - 1, out), 0) << "decided before the wait passed";
  EXPECT_EQ(decoder.WaitMs(100 + kEscapeWaitMs - 1), 1);
  // Asserted, because out[0] is filled in only if a key was returned.
  ASSERT_EQ(decoder.Expire(100 + kEscapeWaitMs, out), 1);
  EXPECT_EQ(out[0], kEsc);
  EXPECT_EQ(decoder.Expire(100 + 5 * kEscapeWaitMs, out), 0) << "the same Esc twice";
  EXPECT_EQ(decoder.WaitMs(100 + 5 * kEscapeWaitMs), -1);
}

// A byte that comes after the wait no longer belongs to the ESC before it.
TEST(KeyDecoder, BytesAfterTheWaitAreKeysOfTheirOwn) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  feed(decoder, "\x1b", 0, keys);
  // No call to Expire comes between the two, so Feed itself must notice that the wait is over and
  // give Esc before the bracket. A gap of exactly kEscapeWaitMs already counts as too late; one
  // millisecond less would make this the up arrow.
  feed(decoder, "[A", kEscapeWaitMs, keys);
  std::vector<KeyEvent> expected = {kEsc, key(0x1A, '['), key(0x1E, 'A')};
  EXPECT_EQ(keys, expected) << describe(keys);
}

// A sequence is never Esc; unfinished once the wait has passed since its
// latest byte, it is dropped, and what comes later is decoded afresh.
TEST(KeyDecoder, UnfinishedSequenceDroppedOnceQuiet) {
  // Stops at different depths: after the bracket, within a number, after a modifier, after ESC O,
  // and in a mouse report with none or two of its three bytes.
  const std::string unfinished[] = {"\x1b[", "\x1b[2", "\x1b[23", "\x1b[1;5",
                                    "\x1bO", "\x1b[M", "\x1b[M !"};
  for (const std::string& bytes : unfinished) {
    KeyDecoder decoder;
    std::vector<KeyEvent> keys;
    feed(decoder, bytes, 0, keys);
    KeyEvent out[key_decoding::kMaxEventsPerByte];
    EXPECT_EQ(decoder.WaitMs(0), kEscapeWaitMs) << printable(bytes);
    EXPECT_EQ(decoder.Expire(kEscapeWaitMs - 1, out), 0) << printable(bytes) << "decided early";
    EXPECT_EQ(decoder.Expire(kEscapeWaitMs, out), 0) << printable(bytes) << "gave a key";
    EXPECT_EQ(decoder.WaitMs(kEscapeWaitMs), -1) << printable(bytes) << "still waiting";
    feed(decoder, " ", kEscapeWaitMs, keys);
    // The list also holds anything the unfinished bytes gave when they were fed, so this checks
    // both that they gave no key and that the space was not swallowed as their continuation.
    EXPECT_EQ(keys, std::vector<KeyEvent>{key(0x39, ' ')}) << printable(bytes) << describe(keys);
  }
}

// Bytes with their arrival times: the wait runs from a sequence's latest
// byte, and a byte that comes after it no longer belongs to the sequence.
TEST(KeyDecoder, TheWaitRunsFromTheLatestByte) {
  struct Piece {
    std::string bytes;
    long long at;
  };
  struct TimedCase {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<KeyEvent> keys;
  };
  const long long w = kEscapeWaitMs;
  // Times are in terms of w, with w - 1 as the last moment in time and w as the first too late. In
  // the first case the gaps are each w - 1, so F11 is completed at 3w - 3, long after the ESC but
  // never late.
  const TimedCase cases[] = {
      {"slow sequence within the wait of each byte",
       {{"\x1b[", 0}, {"2", w - 1}, {"3", 2 * w - 2}, {"~", 3 * w - 3}},
       {function_key(0x57)}},
      {"sequence cut short, then a space", {{"\x1b[23", 0}, {" ", w}}, {key(0x39, ' ')}},
      {"sequence cut short, then a sequence", {{"\x1b[1;", 0}, {"\x1b[B", 5 * w}}, {kDown}},
      {"esc, then a letter too late for alt", {{"\x1b", 0}, {"a", w}}, {kEsc, key(0x1E, 'a')}},
      {"esc, then a letter in time", {{"\x1b", 0}, {"a", w - 1}}, {alt(key(0x1E, 'a'))}},
      {"two esc, then a letter too late", {{"\x1b\x1b", 0}, {"a", w}}, {alt(kEsc), key(0x1E, 'a')}},
      {"two esc slowly", {{"\x1b", 0}, {"\x1b", w}}, {kEsc, kEsc}},
      {"mouse report cut short, then a space", {{"\x1b[M ", 0}, {" ", w}}, {key(0x39, ' ')}},
      {"mouse report in pieces",
       {{"\x1b[M", 0}, {" ", w - 1}, {"!", 2 * w - 2}, {"! ", 3 * w - 3}},
       {key(0x39, ' ')}},
  };
  for (const TimedCase& c : cases) {
    KeyDecoder decoder;
    std::vector<KeyEvent> keys;
    long long last = 0;
    for (const Piece& piece : c.pieces) {
      feed(decoder, piece.bytes, piece.at, keys);
      last = piece.at;
    }
    KeyEvent out[1];
    // Counted from the latest piece, this is the first moment at which a pending Esc is decided.
    // In the case of two slow ESCs, Feed gives the first and this call the second.
    int count = decoder.Expire(last + w, out);
    keys.insert(keys.end(), out, out + count);
    EXPECT_EQ(keys, c.keys) << c.name << "\n  expected " << describe(c.keys) << "\n  actual   "
                            << describe(keys);
  }
}

// End takes no time, since no further byte can come to change the meaning: a pending ESC becomes a
// key at once and a partial sequence gives nothing. The plain letter gives nothing at the end
// because Feed has already returned it.
TEST(KeyDecoder, EndOfInputDecidesEscAndDropsUnfinished) {
  struct EndCase {
    std::string bytes;
    std::vector<KeyEvent> at_end;
  };
  const EndCase cases[] = {
      {"\x1b", {kEsc}}, {"\x1b\x1b", {alt(kEsc)}}, {"\x1b[", {}}, {"\x1b[1;5", {}},
      {"\x1bO", {}},    {"\x1b[M !", {}},          {"a", {}}};
  for (const EndCase& c : cases) {
    KeyDecoder decoder;
    std::vector<KeyEvent> keys;
    feed(decoder, c.bytes, 0, keys);
    KeyEvent out[1];
    int count = decoder.End(out);
    EXPECT_EQ(std::vector<KeyEvent>(out, out + count), c.at_end) << printable(c.bytes);
    keys.clear();
    // The time is still 0, so no wait can have passed and only End can have cleared the state. The
    // letter A would reveal a leftover: after ESC [ it would complete the up arrow, and after a
    // lone ESC it would become Alt with A.
    feed(decoder, "A", 0, keys);  // the decoder starts afresh
    EXPECT_EQ(keys, std::vector<KeyEvent>{key(0x1E, 'A')}) << "after " << printable(c.bytes);
  }
}

}  // namespace
