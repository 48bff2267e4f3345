#include "train/output/progress_line.h"

#include <sys/ioctl.h>

#include <cmath>

#include "task/adder.h"
#include "train/core/format.h"
#include "train/files/exit_cleanup.h"

std::string duration_text(double seconds) {
  // This comes before the conversion, since NaN and infinity have no long long value.
  // progress_text passes -1 when it has no rate to reckon with.
  if (!std::isfinite(seconds) || seconds < 0) return "-";
  // Rounding before the split makes 59.6 seconds 1:00 rather than 0:60.
  long long s = static_cast<long long>(seconds + 0.5);
  if (s >= 3600) return format("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return format("%lld:%02lld", s / 60, s % 60);
}

std::string progress_text(long long done, long long total, double seconds, double window,
                          int columns) {
  // total must be above 0 and done within 0 to total, or the bar's two lengths make no sense.
  const double share = static_cast<double>(done) / total;
  auto bar = [&](int width) {
    int filled = static_cast<int>(share * width);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] ";
  };
  const double rate = seconds > 0 ? done / seconds : 0.0;
  const double left = rate > 0 ? (total - done) / rate : -1.0;
  const std::string percent = format("%3.0f%%", share * 100);
  const std::string counts = format(" %lld/%lld", done, total);
  const std::string speed = format("  %.0f/s", rate);
  const std::string time_left = "  " + duration_text(left) + " left";
  // The last complete window; there is none before the first kWindow
  // examples, nor when the caller has none to show (NaN).
  const std::string window_text =
      "  window " +
      (done >= kWindow && !std::isnan(window) ? format("%.4g", window) : std::string("-"));

  // Ordered from fullest to barest, because the first one that fits is taken.
  const std::string layouts[] = {
      bar(20) + percent + counts + speed + time_left + window_text,
      bar(10) + percent + counts + speed + time_left + window_text,
      bar(10) + percent + counts + time_left + window_text,
      bar(10) + percent + counts + time_left,
      percent + counts + time_left,
      percent + time_left,
  };
  if (columns <= 0) return layouts[0];
  // The last column stays free: a character there would leave the cursor
  // waiting to wrap.
  const size_t room = static_cast<size_t>(columns - 1);
  for (const std::string& text : layouts)
    if (text.size() <= room) return text;
  // Even the barest layout is too wide here; with one column room is 0 and the text is empty.
  return percent.substr(0, room);
}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Draw(long long done, long long total, double seconds, double window) {
  if (stream_ == nullptr) return;
  struct winsize size {};
  // Where the width cannot be read, 0 selects the fullest layout.
  const int columns = ::ioctl(fileno(stream_), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  // The escape after the text erases what a longer earlier line left to its right.
  std::fprintf(stream_, "\r%s\x1b[K", progress_text(done, total, seconds, window, columns).c_str());
  std::fflush(stream_);
  drawn_ = true;
  exit_cleanup_progress(fileno(stream_));
}

void ProgressLine::Clear() {
  if (stream_ == nullptr || !drawn_) return;
  exit_cleanup_progress(-1);
  std::fputs("\r\x1b[K", stream_);
  std::fflush(stream_);
  drawn_ = false;
}
