// The one-line progress display of rtrl-train on a terminal.
#pragma once

#include <cstdio>
#include <string>

// A duration as m:ss or h:mm:ss; "-" when it is not known.
std::string duration_text(double seconds);

// Draws "[####----]  37% done/total  rate/s  time left  window w" over itself
// with a carriage return; nothing at all when the stream is null.
class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* stream) : stream_(stream) {}

  // done of total examples after seconds; window: the last complete window
  // (NaN: none).
  void Draw(long long done, long long total, double seconds, double window);
  // Erases the line, if one was drawn.
  void Clear();

 private:
  std::FILE* stream_;
  bool drawn_ = false;
};
