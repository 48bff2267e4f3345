// Which sums the network gets wrong: the right answers per pair (a, b) of
// 4-bit addends, as '#' lines for the terminal and as an SVG heat map; for
// a task with memory, per pair that decides the answer (task/targets.h):
// carry's two grids, carry in 0 and carry in 1, delay's of the pair of the
// example before.
#pragma once

#include <string>
#include <vector>

#include "task/targets.h"

// Counts of examples and of right answers (all four sum bits on the right
// side of 0.5) per pair of addends; [a][b].
struct SumsGrid {
  static constexpr int kSide = 16;
  long long seen[kSide][kSide] = {};
  long long right[kSide][kSide] = {};

  void Count(int a, int b, bool is_right) {
    seen[a][b] += 1;
    if (is_right) right[a][b] += 1;
  }
  void Add(const SumsGrid& other);
  long long total() const;
};

// The character of a cell on the scale from wrong to right: '#' for a
// share of right answers under 0.2, then '%', '*', '+', '-' by steps of
// 0.2, '.' when every answer was right, '?' when the pair never came.
char sums_cell(long long seen, long long right);

// The grid as '#' lines: a caption, the column labels (b), a row per a,
// and the legend of the scale; each line at most 80 columns.
std::string sums_grid_text(const SumsGrid& grid);
// The same under a caption of one's own (a line without '#' and line end).
std::string sums_grid_text(const SumsGrid& grid, const std::string& caption);

// What a grid of the task counts by, after "right answers per ": "pair of
// addends" (add), "pair of addends, carry in 0" (carry's grid 0, and 1),
// "pair of addends of the example before" (delay).
std::string grid_subject(Task task, int grid);

// The task's grids (task_grids(task) of them, grids[0] first) as '#'
// lines one after the other, each captioned as sums_grid_text(grid) is,
// by its subject; add's is sums_grid_text(grids[0]).
std::string task_grids_text(Task task, const SumsGrid* grids);

// The grid as a heat map: one self-contained SVG document of width x 430
// pixels with a caption, axis labels for a and b, a colour legend, and the
// figures of each cell as its tooltip (the sum a + b, plus carry_in).
std::string sums_grid_svg(const SumsGrid& grid, double width, const std::string& caption,
                          int carry_in = 0);

// The task's grids as heat maps, one a grid, each under the caption
// "right answers per SUBJECT" and then tail (", the last 100 examples").
std::vector<std::string> task_grids_svg(Task task, const SumsGrid* grids, double width,
                                        const std::string& tail);
