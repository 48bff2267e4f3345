#include "train/output/sums_grid.h"

#include <algorithm>

#include "train/core/format.h"
#include "train/output/svg_parts.h"

void SumsGrid::Add(const SumsGrid& other) {
  for (int a = 0; a < kSide; ++a)
    for (int b = 0; b < kSide; ++b) {
      seen[a][b] += other.seen[a][b];
      right[a][b] += other.right[a][b];
    }
}

long long SumsGrid::total() const {
  long long n = 0;
  for (int a = 0; a < kSide; ++a)
    for (int b = 0; b < kSide; ++b) n += seen[a][b];
  return n;
}

char sums_cell(long long seen, long long right) {
  if (seen <= 0) return '?';
  // This must come before the division: right equal to seen would give step 5, one past the five
  // characters below.
  if (right >= seen) return '.';
  // Fifths, counted in whole numbers so that 0.2 itself falls in the upper step.
  const long long step = right * 5 / seen;  // 0 ... 4
  return "#%*+-"[step];
}

namespace {
std::string grid_caption(const SumsGrid& grid, const std::string& subject) {
  const long long n = grid.total();
  return "right answers per " + subject + " over the last " + last_examples_text(n) +
         format(" (about %lld each)", n / (SumsGrid::kSide * SumsGrid::kSide));
}
}  // namespace

std::string sums_grid_text(const SumsGrid& grid) {
  return sums_grid_text(grid, grid_caption(grid, grid_subject(Task::kAdd, 0)));
}

std::string grid_subject(Task task, int grid) {
  switch (task) {
    case Task::kAdd: break;
    case Task::kCarry: return format("pair of addends, carry in %d,", grid);
    case Task::kDelay: return "pair of addends of the example before";
  }
  return "pair of addends";
}

std::string task_grids_text(Task task, const SumsGrid* grids) {
  std::string s;
  for (int g = 0; g < task_grids(task); ++g)
    s += sums_grid_text(grids[g], grid_caption(grids[g], grid_subject(task, g)));
  return s;
}

std::vector<std::string> task_grids_svg(Task task, const SumsGrid* grids, double width,
                                        const std::string& tail) {
  std::vector<std::string> panels;
  for (int g = 0; g < task_grids(task); ++g) {
    std::string subject = grid_subject(task, g);
    if (subject.back() == ',') subject.pop_back();
    panels.push_back(sums_grid_svg(grids[g], width, "right answers per " + subject + tail,
                                   task == Task::kCarry ? g : 0));
  }
  return panels;
}

std::string sums_grid_text(const SumsGrid& grid, const std::string& caption) {
  std::string s = "# " + caption + "\n";
  // This corner and the row labels are both six characters wide and each cell takes three, so the
  // columns line up and a row is 54 characters long.
  s += "#  a\\b";
  for (int b = 0; b < SumsGrid::kSide; ++b) s += format("%3d", b);
  s += "\n";
  for (int a = 0; a < SumsGrid::kSide; ++a) {
    s += format("# %4d", a);
    for (int b = 0; b < SumsGrid::kSide; ++b)
      s += format("  %c", sums_cell(grid.seen[a][b], grid.right[a][b]));
    s += "\n";
  }
  s += "# share right, wrong to right: '#' under 0.2, '%' under 0.4, '*' under 0.6,\n"
       "# '+' under 0.8, '-' under 1, '.' all right; '?' the pair never came\n";
  return s;
}

namespace {

// The heat map's colours, wrong to right: eleven steps of viridis, dark
// blue-violet through teal and green to yellow, whose lightness rises step
// by step, so that neighbouring steps are told apart and a colour-blind
// reader (or a grey print) reads them in order.
constexpr const char* kShareSteps[11] = {"#440154", "#482475", "#414487", "#355f8d",
                                         "#2a788e", "#21918c", "#22a884", "#44bf70",
                                         "#7ad151", "#bddf26", "#fde725"};

// The step of a share of right answers: 0 for under 0.1, ..., 9 for 0.9 up
// to (not) 1, 10 for all right only.
int share_step(double share) {
  if (share >= 1.0) return 10;
  if (share <= 0.0) return 0;
  return std::min(9, static_cast<int>(share * 10));
}

std::string share_colour(double share) { return kShareSteps[share_step(share)]; }

}  // namespace

std::string sums_grid_svg(const SumsGrid& grid, double width, const std::string& caption,
                          int carry_in) {
  const int side = SumsGrid::kSide;
  const double height = 430, top = 0, cell = 20;
  const double left = (width - side * cell) / 2;
  const double grid_top = top + 80;
  std::string s = svg_begin(width, height);
  s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
              width / 2, top + 28, xml_escape(caption).c_str());
  // Axis titles and labels: b across the top, a down the left.
  s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">b (second addend)</text>\n",
              left + side * cell / 2, grid_top - 26);
  s += format(
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" "
      "transform=\"rotate(-90 %.1f %.1f)\">a (first addend)</text>\n",
      left - 34, grid_top + side * cell / 2, left - 34, grid_top + side * cell / 2);
  for (int k = 0; k < side; ++k) {
    s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%d</text>\n",
                left + (k + 0.5) * cell, grid_top - 6, k);
    s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%d</text>\n", left - 6,
                grid_top + (k + 0.5) * cell + 4, k);
  }
  // The cells, each with its figures as a tooltip.
  for (int a = 0; a < side; ++a)
    for (int b = 0; b < side; ++b) {
      const long long n = grid.seen[a][b], r = grid.right[a][b];
      const std::string fill = n > 0 ? share_colour(static_cast<double>(r) / n) : "#cccccc";
      const std::string sum =
          carry_in > 0 ? format("%d + %d + %d", a, b, carry_in) : format("%d + %d", a, b);
      s += format(
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" "
          "stroke=\"white\" stroke-width=\"0.5\"><title>%s = %d (mod 16): %lld of "
          "%lld right</title></rect>\n",
          left + b * cell, grid_top + a * cell, cell, cell, fill.c_str(), sum.c_str(),
          (a + b + carry_in) & 15, r, n);
    }
  s += format(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"black\"/>\n",
      left, grid_top, side * cell, side * cell);
  // The legend: each of the eleven steps with its shares, all wrong at the
  // bottom, all right on top, and the colour of a pair that did not come.
  const double legend_left = left + side * cell + 30, step = 16;
  s += format("<text x=\"%.1f\" y=\"%.1f\">share right</text>\n", legend_left, grid_top - 6);
  for (int k = 0; k <= 10; ++k) {
    const double y = grid_top + (10 - k) * step;
    s += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"16\" height=\"%.1f\" fill=\"%s\"/>\n",
                legend_left, y, step, kShareSteps[k]);
    const std::string label = k == 10  ? std::string("1 (all right)")
                              : k == 0 ? std::string("0 to 0.1 (0: all wrong)")
                                       : format("%.1f to %.1f", k / 10.0, (k + 1) / 10.0);
    s += format("<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", legend_left + 22, y + 12, label.c_str());
  }
  const double none_y = grid_top + 11 * step + 14;
  s += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"16\" height=\"%.1f\" fill=\"#cccccc\"/>\n",
              legend_left, none_y, step);
  s += format("<text x=\"%.1f\" y=\"%.1f\">never came</text>\n", legend_left + 22, none_y + 12);
  s += "</svg>\n";
  return s;
}
