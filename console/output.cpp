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
// so that no character costs a system call. It has the conversions the
// system prints with, each with the flags - + space # 0, a width and a
// precision given as digits:
//   %c  a character (int)     %d  a signed integer (int)
//   %x  an unsigned integer (unsigned int) in hexadecimal
//   %s  a string              %f  a double
// Any other conversion, a length modifier, a width or precision taken from
// the arguments ('*'), "%%" or a format that ends inside a conversion is a
// failed check. Two things differ from the C library, as the console shows
// numbers and shades:
//   - %f of an infinity gives "Inf" or "-Inf", of a value that is not a
//     number "NaN" whatever its sign bit, and negative zero prints without a
//     sign ("%.2f" of -0.0 is "0.00"; of -0.001 "-0.00");
//   - the code page 437 shades 176, 177, 178 and the full block 219 come out
//     as their UTF-8 glyphs U+2591, U+2592, U+2593 and U+2588.
#include "console/output.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "arrays/check.h"
#include "console/signals.h"

namespace {

std::string* capture_sink = nullptr;

// A frame of the compact view is about 2 KB, one of the full view about 4
// KB; the buffer holds many of either.
constexpr std::size_t kFrameBufferSize = 1 << 16;
char frame_buffer[kFrameBufferSize];

bool buffering_chosen = false;
bool whole_frames = false;
// Why the first write to standard output that failed did; 0 while none has.
// A failed write drops what it held and the stream's later flushes succeed,
// so the reason is taken at the call that failed.
int output_error = 0;

void note_output_failure() {
  if (output_error == 0) output_error = errno != 0 ? errno : EIO;
}

void choose_line_buffering_once() {
  if (buffering_chosen) return;
  console_buffer_frames(false);
}

bool ascii_shades = false;

// Appends bytes to out, the four code page 437 block characters as UTF-8, or
// as ASCII characters from light to dark.
void append_console_text(std::string& out, const char* text, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) {
    if (ascii_shades) {
      switch (static_cast<unsigned char>(text[x])) {
        case 176: out += '.'; continue;  // light shade
        case 177: out += ':'; continue;  // medium shade
        case 178: out += '*'; continue;  // dark shade
        case 219: out += '#'; continue;  // full block
        default: break;
      }
    }
    switch (static_cast<unsigned char>(text[x])) {
      case 176: out += "\xE2\x96\x91"; break;  // light shade
      case 177: out += "\xE2\x96\x92"; break;  // medium shade
      case 178: out += "\xE2\x96\x93"; break;  // dark shade
      case 219: out += "\xE2\x96\x88"; break;  // full block
      default: out += text[x]; break;
    }
  }
}

// One conversion formatted by snprintf.
template <class T>
void append_converted(std::string& out, const char* format, T value) {
  char small[256];
  int length = std::snprintf(small, sizeof small, format, value);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) < sizeof small) {
    append_console_text(out, small, static_cast<std::size_t>(length));
    return;
  }
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(&large[0], large.size(), format, value);
  append_console_text(out, large.data(), static_cast<std::size_t>(length));
}

bool is_flag(char ch) { return ch == '-' || ch == '+' || ch == ' ' || ch == '#' || ch == '0'; }

// Moves p past the digits there.
void skip_count(const char*& p) {
  while (*p >= '0' && *p <= '9') ++p;
}

// One conversion, copied from the format ("%", flags, width, precision,
// type) so that snprintf reads exactly what the caller wrote; no allocation.
struct Conversion {
  char format[48];
  bool left = false, plus = false, space = false;
  int width = 0;
  char type = 0;
};

// Reads the conversion whose '%' is at p and moves p past it.
Conversion read_conversion(const char*& p) {
  Conversion c;
  const char* start = p++;
  for (; is_flag(*p); ++p) {
    c.left = c.left || *p == '-';
    c.plus = c.plus || *p == '+';
    c.space = c.space || *p == ' ';
  }
  const char* width = p;
  skip_count(p);
  for (const char* d = width; d < p && c.width < 1000000000; ++d)
    c.width = c.width * 10 + (*d - '0');
  if (*p == '.') {
    ++p;
    skip_count(p);
  }
  c.type = *p;
  RTRL_CHECK(c.type == 'c' || c.type == 'd' || c.type == 'x' || c.type == 's' || c.type == 'f');
  ++p;
  std::size_t n = static_cast<std::size_t>(p - start);
  RTRL_CHECK(n < sizeof c.format);
  for (std::size_t x = 0; x < n; ++x) c.format[x] = start[x];
  c.format[n] = '\0';
  return c;
}

// Infinities and values that are not numbers: the console's own words, with
// the width and the '-', '+' and ' ' flags applied as for a number.
void append_special_floating(std::string& out, const Conversion& c, double value) {
  const char* sign = "";
  if (std::isinf(value) && std::signbit(value)) {
    sign = "-";
  } else if (c.plus) {
    sign = "+";
  } else if (c.space) {
    sign = " ";
  }
  char word[8];
  int n = std::snprintf(word, sizeof word, "%s%s", sign, std::isinf(value) ? "Inf" : "NaN");
  std::string padding(c.width > n ? static_cast<std::size_t>(c.width - n) : 0, ' ');
  if (!c.left) out += padding;
  out.append(word, static_cast<std::size_t>(n));
  if (c.left) out += padding;
}

void append_conversion(std::string& out, const char*& p, va_list& args) {
  Conversion c = read_conversion(p);
  switch (c.type) {
    case 'c': append_converted(out, c.format, va_arg(args, int)); break;
    case 'd': append_converted(out, c.format, va_arg(args, int)); break;
    case 'x': append_converted(out, c.format, va_arg(args, unsigned int)); break;
    case 's': append_converted(out, c.format, va_arg(args, const char*)); break;
    default: {  // 'f'
      double value = va_arg(args, double);
      if (!std::isfinite(value)) {
        append_special_floating(out, c, value);
      } else {
        if (value == 0) value = 0;  // negative zero prints without a sign
        append_converted(out, c.format, value);
      }
      break;
    }
  }
}

}  // namespace

void console_write(const char* bytes, std::size_t n) {
  if (capture_sink != nullptr) {
    capture_sink->append(bytes, n);
    return;
  }
  choose_line_buffering_once();
  if (std::fwrite(bytes, 1, n, stdout) != n) note_output_failure();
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
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_output_failure();
  if (output_error != 0) {
    // Whole frames go to a terminal; a write there that fails with EIO finds
    // it gone (hung up), and the program ends as a hang-up ends it. Any
    // other failure (a full disk, a pipe whose reader has gone while
    // SIGPIPE is ignored) would leave it training with nothing shown.
    if (output_error == EIO && whole_frames) end_for_lost_terminal();
    end_for_failed_output(output_error);
  }
  // A stop held off since the last flush is taken here, after the frame has
  // gone out whole.
  take_pending_stop();
}

void console_capture(std::string* sink) { capture_sink = sink; }

bool console_captured() { return capture_sink != nullptr; }

void console_ascii_shades(bool ascii) { ascii_shades = ascii; }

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
      if (p[1] == 'c') {  // the views' one-character cells, without snprintf
        p += 2;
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
