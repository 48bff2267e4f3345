/*
 * Formats durations and keeps one terminal line up to date. Draw overwrites the line in place and
 * marks it as drawn; Clear erases it and takes the mark back, so a second Clear writes nothing.
 */
#include "train/progress_line.h"

#include <cmath>

#include "task/adder.h"
#include "train/format.h"

std::string duration_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "-";
  // Rounding comes before the split, so 59.6 becomes 60 and reads 1:00, not 0:60.
  long long s = static_cast<long long>(seconds + 0.5);
  if (s >= 3600) return format("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return format("%lld:%02lld", s / 60, s % 60);
}

void ProgressLine::Draw(long long done, long long total, double seconds, double window) {
  if (stream_ == nullptr) return;
  const int kBar = 20;
  // Needs total above 0 and done from 0 to total, or the two parts of the bar do not add up to
  // kBar.
  double share = static_cast<double>(done) / total;
  int filled = static_cast<int>(share * kBar);
  std::string bar(filled, '#');
  bar += std::string(kBar - filled, '-');
  double rate = seconds > 0 ? done / seconds : 0.0;
  // -1 stands for an unknown time, which duration_text shows as a dash.
  double left = rate > 0 ? (total - done) / rate : -1.0;
  // The last complete window; there is none before the first kWindow
  // examples, nor when the caller has none to show (NaN).
  std::string window_text =
      done >= kWindow && !std::isnan(window) ? format("%.4g", window) : std::string("-");
  std::fprintf(stream_, "\r[%s] %3.0f%% %lld/%lld  %.0f/s  %s left  window %s\x1b[K",
               bar.c_str(), share * 100, done, total, rate, duration_text(left).c_str(),
               window_text.c_str());
  std::fflush(stream_);
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (stream_ == nullptr || !drawn_) return;
  std::fputs("\r\x1b[K", stream_);
  std::fflush(stream_);
  drawn_ = false;
}
