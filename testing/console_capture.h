// What the console writes, caught in a string instead of standard output.
#pragma once

#include <string>
#include <utility>

// While one lives, every byte the console writes is appended to its text.
// Captures do not nest: the end of any one sends the output back to
// standard output.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // The text so far, taken out; the capture goes on into an empty text.
  std::string Take();

  std::string text;
};

// Everything that draw() sends to the console.
template <class Draw>
std::string Captured(Draw&& draw) {
  ConsoleCapture capture;
  std::forward<Draw>(draw)();
  return capture.Take();
}
