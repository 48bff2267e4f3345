// Formatted output of the console.
//
// Every byte the console shows passes through console_write, either into the
// capture string of a test or to standard output. On a terminal standard
// output holds a whole frame and console_flush writes it in one piece (one
// write a pass instead of one a line); elsewhere it is line-buffered, made so
// before its first use, so that each "\n" reaches the reader.
//
// cprintf walks its format string, formats each conversion on its own with
// snprintf and collects the whole result before it hands it on in one piece,
// so that no character costs a system call. Two things differ from the C
// library's conversions, as the console shows numbers and shades:
//   - floating conversions of an infinity give "Inf" or "-Inf", of a value
//     that is not a number "NaN" whatever its sign bit, and negative zero
//     prints without a sign ("%.2f" of -0.0 is "0.00"; of -0.001 "-0.00");
//   - the code page 437 shades 176, 177, 178 and the full block 219 come out
//     as their UTF-8 glyphs U+2591, U+2592, U+2593 and U+2588.
// %n is not supported: its argument is taken and nothing is stored.
#include "app/console/output.h"

#include <cmath>
#include <csignal>
#include <cstdarg>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

namespace {

std::string* capture_sink = nullptr;

// A frame of the compact view is about 2 KB, one of the full view about 4
// KB; the buffer holds many of either.
constexpr std::size_t kFrameBufferSize = 1 << 16;
char frame_buffer[kFrameBufferSize];

bool buffering_chosen = false;
bool whole_frames = false;
// Whole-frame output written since the last flush; read by the stop handler.
volatile sig_atomic_t output_held = 0;
// A stop came while output was held; console_flush carries it out.
volatile sig_atomic_t stop_deferred = 0;

void choose_line_buffering_once() {
  if (buffering_chosen) return;
  console_buffer_frames(false);
}

// Appends bytes to out, the four code page 437 block characters as UTF-8.
void append_console_text(std::string& out, const char* text, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) {
    switch (static_cast<unsigned char>(text[x])) {
      case 176: out += "\xE2\x96\x91"; break;  // light shade
      case 177: out += "\xE2\x96\x92"; break;  // medium shade
      case 178: out += "\xE2\x96\x93"; break;  // dark shade
      case 219: out += "\xE2\x96\x88"; break;  // full block
      default: out += text[x]; break;
    }
  }
}

// One conversion formatted by snprintf with a format that holds no '*'.
template <class T>
void append_converted(std::string& out, const char* format, T value) {
  char small[256];
  int length = std::snprintf(small, sizeof small, format, value);
  if (length < 0) return;  // e.g. a wide character with no narrow form
  if (static_cast<std::size_t>(length) < sizeof small) {
    append_console_text(out, small, static_cast<std::size_t>(length));
    return;
  }
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(&large[0], large.size(), format, value);
  append_console_text(out, large.data(), static_cast<std::size_t>(length));
}

// A snprintf format built in place: "%", flags, width, precision, length
// modifier and type, with no allocation.
class FormatText {
 public:
  void Add(char ch) {
    if (n_ + 1 < sizeof text_) text_[n_++] = ch;
    text_[n_] = '\0';
  }
  void Add(const char* s) {
    while (*s != '\0') Add(*s++);
  }
  void AddNumber(int value) {
    char digits[12];
    int d = 0;
    do {
      digits[d++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (d > 0) Add(digits[--d]);
  }
  const char* c_str() const { return text_; }

 private:
  char text_[48] = {'\0'};
  std::size_t n_ = 0;
};

struct Conversion {
  char flags[8] = {'\0'};  // each flag once, in the order given
  int width = -1;           // -1: none
  int precision = -1;       // -1: none
  char length[3] = {'\0'};  // "", "hh", "h", "l", "ll", "z", "j", "t", "L"
  char type = 0;

  bool has(char flag) const { return std::strchr(flags, flag) != nullptr; }
  void AddFlag(char flag) {
    std::size_t n = std::strlen(flags);
    if (!has(flag) && n + 1 < sizeof flags) {
      flags[n] = flag;
      flags[n + 1] = '\0';
    }
  }
  bool length_is(const char* l) const { return std::strcmp(length, l) == 0; }

  // The conversion as a snprintf format, with its length modifier replaced.
  FormatText Format(const char* modifier) const {
    FormatText format;
    format.Add('%');
    format.Add(flags);
    if (width >= 0) format.AddNumber(width);
    if (precision >= 0) {
      format.Add('.');
      format.AddNumber(precision);
    }
    format.Add(modifier);
    format.Add(type);
    return format;
  }
  FormatText Format() const { return Format(length); }
};

// Infinities and values that are not numbers: the console's own words, with
// the width and the '-', '+' and ' ' flags applied as for a number.
template <class F>
bool append_special_floating(std::string& out, const Conversion& c, F value) {
  if (std::isfinite(value)) return false;
  std::string text;
  if (std::isinf(value) && std::signbit(value)) {
    text = "-";
  } else if (c.has('+')) {
    text = "+";
  } else if (c.has(' ')) {
    text = " ";
  }
  text += std::isinf(value) ? "Inf" : "NaN";
  FormatText format;
  format.Add(c.has('-') ? "%-" : "%");
  if (c.width >= 0) format.AddNumber(c.width);
  format.Add('s');
  append_converted(out, format.c_str(), text.c_str());
  return true;
}

template <class F>
void append_floating(std::string& out, const Conversion& c, F value) {
  if (append_special_floating(out, c, value)) return;
  if (value == 0) value = 0;  // negative zero prints without a sign
  append_converted(out, c.Format().c_str(), value);
}

bool is_flag(char ch) {
  return ch == '-' || ch == '+' || ch == ' ' || ch == '#' || ch == '0' ||
         ch == '\'';
}

// Reads digits or '*' at p; returns -1 when there are none.
int read_count(const char*& p, va_list& args, bool& from_argument,
               int& argument) {
  from_argument = false;
  if (*p == '*') {
    ++p;
    from_argument = true;
    argument = va_arg(args, int);
    return 0;
  }
  if (*p < '0' || *p > '9') return -1;
  long count = 0;
  while (*p >= '0' && *p <= '9') {
    if (count < 1000000000L) count = count * 10 + (*p - '0');
    ++p;
  }
  return static_cast<int>(count);
}

void append_signed(std::string& out, const Conversion& c, va_list& args) {
  if (c.length_is("l")) return append_converted(out, c.Format().c_str(), va_arg(args, long));
  if (c.length_is("ll") || c.length_is("L")) {
    return append_converted(out, c.Format("ll").c_str(), va_arg(args, long long));
  }
  if (c.length_is("z")) {
    using ssize = std::make_signed_t<std::size_t>;
    return append_converted(out, c.Format().c_str(), va_arg(args, ssize));
  }
  if (c.length_is("j")) return append_converted(out, c.Format().c_str(), va_arg(args, intmax_t));
  if (c.length_is("t")) {
    return append_converted(out, c.Format().c_str(), va_arg(args, std::ptrdiff_t));
  }
  // hh, h and none: promoted to int; snprintf narrows as the modifier says.
  append_converted(out, c.Format().c_str(), va_arg(args, int));
}

void append_unsigned(std::string& out, const Conversion& c, va_list& args) {
  if (c.length_is("l")) {
    return append_converted(out, c.Format().c_str(), va_arg(args, unsigned long));
  }
  if (c.length_is("ll") || c.length_is("L")) {
    return append_converted(out, c.Format("ll").c_str(), va_arg(args, unsigned long long));
  }
  if (c.length_is("z")) {
    return append_converted(out, c.Format().c_str(), va_arg(args, std::size_t));
  }
  if (c.length_is("j")) {
    return append_converted(out, c.Format().c_str(), va_arg(args, uintmax_t));
  }
  if (c.length_is("t")) {
    return append_converted(out, c.Format().c_str(), va_arg(args, std::ptrdiff_t));
  }
  append_converted(out, c.Format().c_str(), va_arg(args, unsigned int));
}

// Formats one conversion whose format starts just after the '%' at p; moves p
// past it. A format that ends early or has an unknown type is copied as text.
void append_conversion(std::string& out, const char*& p, va_list& args) {
  const char* start = p - 1;  // the '%'
  Conversion c;
  while (is_flag(*p)) c.AddFlag(*p++);

  bool from_argument = false;
  int argument = 0;
  c.width = read_count(p, args, from_argument, argument);
  if (from_argument) {
    // A negative width from the argument list means left alignment.
    if (argument < 0) {
      c.AddFlag('-');
      c.width = argument == INT_MIN ? INT_MAX : -argument;
    } else {
      c.width = argument;
    }
  }
  if (*p == '.') {
    ++p;
    c.precision = read_count(p, args, from_argument, argument);
    if (c.precision < 0) c.precision = 0;  // "." alone is precision 0
    if (from_argument) c.precision = argument < 0 ? -1 : argument;
  }
  if (*p == 'h' || *p == 'l') {
    c.length[0] = *p++;
    if (*p == c.length[0]) c.length[1] = *p++;
  } else if (*p == 'z' || *p == 'j' || *p == 't' || *p == 'L') {
    c.length[0] = *p++;
  }
  c.type = *p;
  if (c.type == '\0') {
    append_console_text(out, start, static_cast<std::size_t>(p - start));
    return;
  }
  ++p;

  switch (c.type) {
    case '%':
      out += '%';
      break;
    case 'd':
    case 'i':
      append_signed(out, c, args);
      break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      append_unsigned(out, c, args);
      break;
    case 'c':
      if (c.length_is("l")) {
        append_converted(out, c.Format().c_str(), va_arg(args, std::wint_t));
      } else {
        append_converted(out, c.Format("").c_str(), va_arg(args, int));
      }
      break;
    case 's':
      if (c.length_is("l")) {
        append_converted(out, c.Format().c_str(), va_arg(args, const wchar_t*));
      } else {
        append_converted(out, c.Format("").c_str(), va_arg(args, const char*));
      }
      break;
    case 'p':
      append_converted(out, c.Format("").c_str(), va_arg(args, void*));
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (c.length_is("L")) {
        append_floating(out, c, va_arg(args, long double));
      } else {
        Conversion plain = c;
        plain.length[0] = '\0';
        append_floating(out, plain, va_arg(args, double));
      }
      break;
    case 'n':
      (void)va_arg(args, void*);  // nothing is stored through it
      break;
    default:
      append_console_text(out, start, static_cast<std::size_t>(p - start));
      break;
  }
}

}  // namespace

void console_write(const char* bytes, std::size_t n) {
  if (capture_sink != nullptr) {
    capture_sink->append(bytes, n);
    return;
  }
  choose_line_buffering_once();
  // Marked before the bytes enter the buffer, so that a stop in between is
  // deferred rather than taken with them half-written.
  if (whole_frames) output_held = 1;
  std::fwrite(bytes, 1, n, stdout);
}

void console_buffer_frames(bool frames) {
  std::fflush(stdout);
  if (frames) {
    std::setvbuf(stdout, frame_buffer, _IOFBF, kFrameBufferSize);
  } else {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  }
  whole_frames = frames;
  buffering_chosen = true;
}

void console_flush() {
  std::fflush(stdout);
  output_held = 0;
  if (stop_deferred) {
    stop_deferred = 0;
    raise(SIGTSTP);  // the handler finds nothing held and stops
  }
}

bool console_defer_stop() {
  if (!output_held) return false;
  stop_deferred = 1;
  return true;
}

void console_capture(std::string* sink) { capture_sink = sink; }

int cprintf(const char* format, ...) {
  // One buffer for every call: it keeps its capacity, so that printing
  // allocates nothing once it has grown to the longest line.
  static std::string out;
  out.clear();
  va_list args;
  va_start(args, format);
  const char* p = format;
  while (*p != '\0') {
    const char* run = p;
    while (*p != '\0' && *p != '%') ++p;
    append_console_text(out, run, static_cast<std::size_t>(p - run));
    if (*p == '%') {
      ++p;
      if (*p == 'c') {  // the views' one-character cells, without snprintf
        ++p;
        char ch = static_cast<char>(va_arg(args, int));
        append_console_text(out, &ch, 1);
        continue;
      }
      append_conversion(out, p, args);
    }
  }
  va_end(args);
  console_write(out.data(), out.size());
  return static_cast<int>(out.size());
}
