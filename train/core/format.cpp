#include "train/core/format.h"

#include <cstdarg>
#include <cstdio>

std::string format(const char* fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, n);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  va_start(args, fmt);
  std::vsnprintf(&text[0], text.size(), fmt, args);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string shown_text(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      shown += format("\\x%02x", byte);
    else
      shown += c;
  }
  return shown;
}

std::string count_text(long long count, const char* noun) {
  return format("%lld %s%s", count, noun, count == 1 ? "" : "s");
}

std::string last_examples_text(long long count) {
  return count == 1 ? std::string("example") : format("%lld examples", count);
}

std::string row_every_text(long long report) {
  return report == 1 ? std::string("a row every example")
                     : format("a row every %lld examples", report);
}
