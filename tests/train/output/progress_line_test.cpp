// The progress line in terminals of every width.
#include <gtest/gtest.h>

#include <string>

#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/output/progress_line.h"
#include "train/output/sums_grid.h"

namespace {

// The progress line in terminals of every width: the richest layout that
// ends before the last column.
TEST(ProgressText, FitsEveryWidthAndGivesUpTheLeastFirst) {
  // 370000 in 21.1 s is 17535.5 a second, shown as 17536/s; the 630000 left then take 35.9 s,
  // shown as 0:36. At 37% the bar fills 7 of 20 cells, or 3 of 10, both rounded down.
  const long long done = 370000, total = 1000000;
  const double seconds = 21.1, window = 0.0318;
  // Zero columns sets no limit, so it cannot join the table below, whose strict length check no
  // text passes at width 0.
  const std::string full = progress_text(done, total, seconds, window, 0);
  EXPECT_EQ(full, "[#######-------------]  37% 370000/1000000  17536/s  0:36 left  window 0.0318");
  // The full line has 77 characters, so it needs 78 columns; the short bar saves ten, which moves
  // the next limit to 68.
  const struct {
    int columns;
    const char* text;
  } cases[] = {
      {200, "[#######-------------]  37% 370000/1000000  17536/s  0:36 left  window 0.0318"},
      {78, "[#######-------------]  37% 370000/1000000  17536/s  0:36 left  window 0.0318"},
      {77, "[###-------]  37% 370000/1000000  17536/s  0:36 left  window 0.0318"},
      {68, "[###-------]  37% 370000/1000000  17536/s  0:36 left  window 0.0318"},
      {67, "[###-------]  37% 370000/1000000  0:36 left  window 0.0318"},
      {50, "[###-------]  37% 370000/1000000  0:36 left"},
      {40, " 37% 370000/1000000  0:36 left"},
      {25, " 37%  0:36 left"},
      {10, " 37%"},
      {3, " 3"},
      {1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string text = progress_text(done, total, seconds, window, c.columns);
    EXPECT_EQ(text, c.text);
    // Strictly less, as the last column stays free: at 3 columns even " 37%" is cut to two
    // characters, and at 1 only the empty text fits.
    EXPECT_LT(text.size(), static_cast<size_t>(c.columns));
  }
}

}  // namespace
