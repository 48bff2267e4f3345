/*
 * Decides whether the console window is large enough for the screen and, for when it is not,
 * prepares a notice that fits whatever space there is. The wrapping is separate from the drawing,
 * so it needs no console.
 */
#include "app/window_fit.h"

#include <cstdio>

#include "console/console.h"

bool window_fits(int columns, int rows) { return columns >= kScreenColumns && rows >= kScreenRows; }

// Wraps greedily at blanks and drops what does not fit in the rows. At 20 x 10 the width is 19,
// which "This window is 20 x" fills exactly, so "10;" starts the second line.
std::vector<std::string> small_window_notice(int columns, int rows) {
  char text[256];
  std::snprintf(text, sizeof text,
                "This window is %d x %d; rtrl-adder needs at least %d x %d (columns x rows). "
                "Training goes on and shows once the window is large enough. Esc ends it.",
                columns, rows, kScreenColumns, kScreenRows);
  // The last column stays free: a character there may wrap the cursor.
  const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  std::vector<std::string> lines;
  if (width == 0 || rows < 1) return lines;
  std::string line;
  const std::string all(text);
  std::size_t at = 0;
  while (at < all.size() && static_cast<int>(lines.size()) < rows) {
    std::size_t end = all.find(' ', at);
    if (end == std::string::npos) end = all.size();
    std::string word = all.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
      // The word in hand is dropped, as no row is left for it.
      if (static_cast<int>(lines.size()) == rows) break;
    }
    if (!line.empty()) line += ' ';
    line += word;
    if (line.size() > width) line.resize(width);  // a word longer than the window
  }
  if (!line.empty() && static_cast<int>(lines.size()) < rows) lines.push_back(line);
  return lines;
}

void draw_small_window_notice(int columns, int rows) {
  std::vector<std::string> lines = small_window_notice(columns, rows);
  for (std::size_t y = 0; y < lines.size(); ++y) {
    // Console positions count from 1, the lines from 0.
    gotoxy(1, static_cast<int>(y) + 1);
    cprintf("%s", lines[y].c_str());
  }
}
