// The one-line progress display of rtrl-train on a terminal.
#pragma once

#include <cstdio>
#include <string>

// A duration as m:ss or h:mm:ss; "-" when it is not known.
std::string duration_text(double seconds);

// The progress line for a terminal of columns columns (0: width unknown):
//   "[####----]  37% done/total  rate/s  time left  window w"
// In a narrower terminal the line gives up, in this order, half of its bar,
// the rate, the window, the bar and the counts, so that it always ends
// before the last column and never wraps.
std::string progress_text(long long done, long long total, double seconds, double window,
                          int columns);

// Draws the progress line over itself with a carriage return, fitted to the
// terminal's width at each drawing (so it follows resizes); nothing at all
// when the stream is null.
class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* stream) : stream_(stream) {}
  ~ProgressLine();

  // done of total examples after seconds; window: the last complete window
  // (NaN: none).
  void Draw(long long done, long long total, double seconds, double window);
  // Erases the line, if one was drawn.
  void Clear();

 private:
  std::FILE* stream_;
  bool drawn_ = false;
};
