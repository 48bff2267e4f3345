// The SVG chart of a run and of a sweep: well formed, inside the plot, its
// scales, the curve and the sums panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "task/adder.h"
#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/core/format.h"
#include "train/files/row_spill.h"
#include "train/output/chart_points.h"
#include "train/output/sums_grid.h"
#include "train/output/svg_chart.h"
#include "train/output/svg_parts.h"
#include "train/output/sweep_chart.h"
#include "train/runs/summarize.h"
#include "train/runs/summary.h"
#include "train/runs/trainer.h"

namespace {

// The centres of the dots (circles) of an SVG document.
std::vector<std::pair<double, double>> dots(const std::string& svg) {
  std::vector<std::pair<double, double>> centres;
  for (size_t at = svg.find("<circle"); at != std::string::npos; at = svg.find("<circle", at + 1)) {
    size_t x = svg.find("cx=\"", at) + 4, y = svg.find("cy=\"", at) + 4;
    centres.emplace_back(std::stod(svg.substr(x)), std::stod(svg.substr(y)));
  }
  return centres;
}

TEST(TrainSvg, WellFormedSelfContainedAndInsideThePlot) {
  ScratchDir dir;
  TrainOptions o = short_run(600, 50, 6, 3);
  o.svg = dir.path + "/curve.svg";
  ASSERT_EQ(run(o).status, 0);
  const std::string svg = read_file(o.svg);
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_EQ(tag_fault(svg), "");
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_EQ(svg.find("url("), std::string::npos);
  for (const char* label : {">examples<", "accuracy (right axis)", "mean window sum (left axis)",
                            "seed 3", ">0.0<", ">1.0<", ">10<"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;

  // One point per row on each curve, in order, inside the plot area.
  const auto lines = polylines(svg);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.size(), 12u);
    for (size_t k = 0; k < line.size(); ++k) {
      EXPECT_GE(line[k].first, 90.0);
      EXPECT_LE(line[k].first, 710.0);
      EXPECT_GE(line[k].second, 70.0);
      EXPECT_LE(line[k].second, 410.0);
      if (k > 0) {
        EXPECT_GT(line[k].first, line[k - 1].first);
      }
    }
    EXPECT_DOUBLE_EQ(line.back().first, 710.0) << "the last row at the right edge";
  }
}

// The accuracy maps 0 to the bottom and 1 to the top, and the window line
// breaks where a row closed no window; the decades enclose every mean.
TEST(TrainSvg, ScalesAndBreaks) {
  std::vector<TrainRow> rows(4);
  const double means[] = {5.0, std::numeric_limits<double>::quiet_NaN(), 0.5, 0.02};
  const double accuracies[] = {0.0, 0.25, 0.5, 1.0};
  for (int k = 0; k < 4; ++k) {
    rows[k].examples = 25 * (k + 1);
    rows[k].windows = std::isnan(means[k]) ? 0 : 1;
    rows[k].mean_window = means[k];
    rows[k].accuracy = accuracies[k];
  }
  const std::string svg = svg_document(rows, short_run(100, 25, 16, 1));
  EXPECT_EQ(tag_fault(svg), "");
  const auto lines = polylines(svg);
  ASSERT_EQ(lines.size(), 2u) << "a window line of two rows, one accuracy line";
  const auto lone = dots(svg);
  ASSERT_EQ(lone.size(), 1u) << "the window's first run, a single row, is a dot";
  EXPECT_EQ(lines[0].size(), 2u);
  const auto& accuracy = lines[1];
  ASSERT_EQ(accuracy.size(), 4u);
  // Inside the frame (70 to 410) by 8 pixels, so that a curve along 0 or 1
  // is not hidden under the frame's line.
  EXPECT_DOUBLE_EQ(accuracy[0].second, 402.0);
  EXPECT_DOUBLE_EQ(accuracy[1].second, 321.0);
  EXPECT_DOUBLE_EQ(accuracy[3].second, 78.0);
  // Decades 10^-2 to 10^1: 5.0 sits at log10(5) - (-2) = 2.699 of 3 decades.
  EXPECT_DOUBLE_EQ(lone[0].first, accuracy[0].first);
  EXPECT_NEAR(lone[0].second, 410.0 - 340.0 * (std::log10(5.0) + 2) / 3, 0.06);
  EXPECT_NEAR(lines[0][1].second, 410.0 - 340.0 * (std::log10(0.02) + 2) / 3, 0.06);
  for (int d : {-2, -1, 0, 1})
    EXPECT_NE(svg.find(">10<tspan dy=\"-6\" font-size=\"9\">" + std::to_string(d) + "<"),
              std::string::npos)
        << "decade " << d;
  EXPECT_EQ(svg.find("font-size=\"9\">-3<"), std::string::npos);
  EXPECT_EQ(svg.find("font-size=\"9\">2<"), std::string::npos);
}

// The rect elements of a document that carry a cell's tooltip.
std::vector<std::string> cells(const std::string& svg) {
  std::vector<std::string> found;
  for (size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1)) {
    size_t end = svg.find("</rect>", at);
    std::string element = svg.substr(at, svg.find('>', at) - at);
    if (element.back() != '/' && end != std::string::npos)
      found.push_back(svg.substr(at, end - at));
  }
  return found;
}

// A single run's SVG: the learning curve above, the heat map of the right
// answers per pair below, with its labels; well-formed as a whole.
TEST(TrainSvg, TwoPanelsTheCurveAndTheSums) {
  ScratchDir dir;
  TrainOptions o = short_run(1200, 300, 5, 8);
  o.svg = dir.path + "/curve.svg";
  const RunResult r = run(o);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(o.svg);
  EXPECT_EQ(tag_fault(svg), "");
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"910\"", 0),
            0u);
  EXPECT_EQ(svg.find("url("), std::string::npos);
  size_t inner = 0;
  for (size_t at = svg.find("<svg", 1); at != std::string::npos; at = svg.find("<svg", at + 1))
    ++inner;
  EXPECT_EQ(inner, 2u) << "two panels";
  EXPECT_NE(svg.find("<svg x=\"0\" y=\"480\""), std::string::npos) << "the second below the first";
  for (const char* label : {"a (first addend)", "b (second addend)", "share right",
                            "right answers per pair of addends, the last 300 examples", ">15<",
                            "accuracy (right axis)"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;

  // One cell per pair, its tooltip from the same grid as the '#' lines.
  Trainer trainer(5, 8);
  trainer.CountSumsFrom(900);
  trainer.Train(1200);
  const std::vector<std::string> found = cells(svg);
  ASSERT_EQ(found.size(), 256u);
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      const std::string& cell = found[a * 16 + b];
      EXPECT_NE(
          cell.find(format("<title>%d + %d = %d (mod 16): %lld of %lld right", a, b, (a + b) % 16,
                           trainer.sums().right[a][b], trainer.sums().seen[a][b])),
          std::string::npos)
          << cell;
    }
  EXPECT_NE(r.out.find(sums_grid_text(trainer.sums())), std::string::npos);
}

// The colours run from red (all wrong) through yellow to green (all right);
// a pair that never came is grey.
TEST(TrainSvg, HeatMapColours) {
  SumsGrid grid;
  grid.Count(0, 0, false);
  grid.Count(0, 1, true);
  grid.Count(0, 2, true);
  grid.Count(0, 2, false);
  const std::vector<std::string> found = cells(sums_grid_svg(grid, 800, "x"));
  ASSERT_EQ(found.size(), 256u);
  // All wrong, all right, half, never came: viridis's ends, its middle
  // step, grey.
  EXPECT_NE(found[0].find("fill=\"#440154\""), std::string::npos) << found[0];
  EXPECT_NE(found[1].find("fill=\"#fde725\""), std::string::npos) << found[1];
  EXPECT_NE(found[2].find("fill=\"#21918c\""), std::string::npos) << found[2];
  EXPECT_NE(found[3].find("fill=\"#cccccc\""), std::string::npos) << found[3];
}

// The heat map's legend: eleven steps, each its own colour and labelled
// with its shares, whose lightness (Rec. 709 luma) rises from wrong to
// right by a visible step each time; a share just under 1 is not drawn as
// all right.
TEST(TrainSvg, HeatMapLegendStepsRiseInLightness) {
  SumsGrid grid;
  for (int k = 0; k < 99; ++k) grid.Count(0, 0, true);
  grid.Count(0, 0, false);
  const std::string svg = sums_grid_svg(grid, 800, "x");
  const std::vector<std::string> found = cells(svg);
  ASSERT_EQ(found.size(), 256u);
  EXPECT_NE(found[0].find("fill=\"#bddf26\""), std::string::npos) << found[0];
  std::vector<std::string> legend;
  for (size_t at = svg.find("width=\"16\""); at != std::string::npos;
       at = svg.find("width=\"16\"", at + 1)) {
    const size_t fill = svg.find("fill=\"#", at) + 6;
    legend.push_back(svg.substr(fill, 7));
  }
  ASSERT_EQ(legend.size(), 12u);  // eleven steps, then the grey of "never came"
  EXPECT_EQ(legend[11], "#cccccc");
  double previous = -1;
  for (int k = 0; k <= 10; ++k) {
    SCOPED_TRACE(legend[k]);
    unsigned r = 0, g = 0, b = 0;
    ASSERT_EQ(std::sscanf(legend[k].c_str(), "#%2x%2x%2x", &r, &g, &b), 3);
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    EXPECT_GT(luma, previous + 8) << "step " << k;
    previous = luma;
  }
  for (const char* label : {">0 to 0.1 (0: all wrong)<", ">0.5 to 0.6<", ">0.9 to 1.0<",
                            ">1 (all right)<", ">never came<"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
}

// A sweep's SVG: a thin curve per seed and the bold median over seeds, and
// the heat map of every seed's last examples together.
TEST(TrainSvg, SweepDrawsEachSeedThinlyAndTheMedianBoldly) {
  ScratchDir dir;
  TrainOptions o = short_run(800, 200, 4, 0);
  o.seed_given = false;
  o.seeds = {1, 2, 3, 4};
  o.jobs = 2;
  o.svg = dir.path + "/sweep.svg";
  o.csv = dir.path + "/sweep.csv";
  ASSERT_EQ(sweep(o).status, 0);
  const std::string svg = read_file(o.svg);
  EXPECT_EQ(tag_fault(svg), "");
  EXPECT_EQ(svg.find("url("), std::string::npos);
  const auto lines = polylines(svg);
  ASSERT_EQ(lines.size(), 5u) << "four seeds and the median";
  size_t thin = 0, bold = 0;
  for (size_t at = svg.find("<polyline"); at != std::string::npos;
       at = svg.find("<polyline", at + 1)) {
    const std::string tag = svg.substr(at, svg.find('>', at) - at);
    thin += tag.find("stroke-width=\"1\"") != std::string::npos;
    bold += tag.find("stroke-width=\"3\"") != std::string::npos;
  }
  EXPECT_EQ(thin, 4u);
  EXPECT_EQ(bold, 1u);

  // The median's points: the middle two of the four seeds' accuracies at each row.
  std::vector<std::vector<TrainRow>> rows;
  std::vector<SeedCurve> seeds;
  for (std::uint32_t seed : o.seeds) {
    rows.push_back(trainer_rows(short_run(800, 200, 4, seed)));
    seeds.emplace_back(seed, curve_of(rows.back()));
  }
  const auto median = median_accuracy(seeds);
  ASSERT_EQ(median.size(), 4u);
  for (size_t k = 0; k < median.size(); ++k) {
    std::vector<double> at;
    for (const std::vector<TrainRow>& r : rows) at.push_back(r[k].accuracy);
    std::sort(at.begin(), at.end());
    EXPECT_EQ(median[k].first, 200 * static_cast<long long>(k + 1));
    EXPECT_EQ(median[k].second, (at[1] + at[2]) / 2);
    EXPECT_NEAR(lines[4][k].second, 402.0 - 324.0 * median[k].second, 0.051);
  }
  // The heat map holds the last 200 examples of each of the four seeds.
  long long seen = 0;
  for (const std::string& cell : cells(svg)) {
    size_t of = cell.find(" of ");
    seen += std::stoll(cell.substr(of + 4));
  }
  EXPECT_EQ(seen, 4 * 200);

  // --summarize draws the same curves from the CSV file.
  TrainOptions s;
  s.summarize = true;
  s.files = {o.csv};
  s.svg = dir.path + "/summary.svg";
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(run_summarize(s, out, out), 0);
  std::fclose(out);
  const std::string summary_svg = read_file(s.svg);
  EXPECT_EQ(tag_fault(summary_svg), "");
  EXPECT_EQ(polylines(summary_svg), lines);
}

// Each chart says which setting made it: the rule and its rate in the title
// of a run's chart, of a sweep's and of the summary of its CSV file.
TEST(TrainSvg, TitlesNameTheSetting) {
  ScratchDir dir;
  TrainOptions o = short_run(300, 50, 6, 3);
  o.method = LearningRule::kSnap1;
  o.rate = 0.5;
  o.svg = dir.path + "/run.svg";
  ASSERT_EQ(run(o).status, 0);
  EXPECT_NE(read_file(o.svg).find(
                ">rtrl-train: seed 3, 6 hidden units, snap1 at rate 0.5, a row every 50 examples<"),
            std::string::npos);

  TrainOptions w = short_run(200, 100, 4, 0);
  w.seed_given = false;
  w.seeds = {1, 2};
  w.method = LearningRule::kUoro;
  w.rate = 2;
  w.svg = dir.path + "/sweep.svg";
  w.csv = dir.path + "/sweep.csv";
  ASSERT_EQ(sweep(w).status, 0);
  EXPECT_NE(read_file(w.svg).find(
                "rtrl-train: 2 seeds, 4 hidden units, uoro at rate 2, a row every 100 examples"),
            std::string::npos);

  TrainOptions s;
  s.summarize = true;
  s.files = {w.csv};
  s.svg = dir.path + "/summary.svg";
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(run_summarize(s, out, out), 0);
  std::fclose(out);
  EXPECT_NE(read_file(s.svg).find("rtrl-train --summarize: 2 seeds from 1 file; 200 examples, 4 "
                                  "hidden units, uoro at rate 2, a row every 100 examples"),
            std::string::npos);
}

// The lines drawn as the chart's title: the tspans of its 15-pixel text, or
// the text itself when it has none (entities left as written).
std::vector<std::string> drawn_title_lines(const std::string& svg) {
  const std::string open = "font-size=\"15\">";
  const size_t start = svg.find(open);
  if (start == std::string::npos) return {};
  const size_t end = svg.find("</text>", start);
  const std::string inner = svg.substr(start + open.size(), end - start - open.size());
  std::vector<std::string> lines;
  if (inner.find("<tspan") == std::string::npos) return {inner};
  for (size_t at = inner.find("<tspan"); at != std::string::npos; at = inner.find("<tspan", at)) {
    const size_t text_start = inner.find('>', at) + 1;
    const size_t text_end = inner.find("</tspan>", text_start);
    lines.push_back(inner.substr(text_start, text_end - text_start));
    at = text_end;
  }
  return lines;
}

// Every summary's title fits its chart at any setting: each line drawn is
// within the chart's width by the documented estimate of a character's
// width, at most two lines; the whole title stays in <title>; a title that
// fits is drawn as one line, as before.
TEST(TrainSvg, SummaryTitlesFitTheChartAtAnySetting) {
  std::string seed_list;
  for (int k = 1; k <= 400; k += 3) seed_list += (seed_list.empty() ? "" : ",") + std::to_string(k);
  std::string long_words(300, 'x');
  const std::string base = "rtrl-train --summarize: ";
  struct Case {
    const char* name;
    std::string title;
    size_t lines;  // drawn
  };
  const Case cases[] = {
      {"short", base + "2 seeds from 1 file; 4 hidden units, uoro at rate 2", 1},
      {"a long setting",
       base + "1000 hidden units, snap1 at rate 0.000123456789, a row every 10000 examples, "
              "ring of 3: 16 seeds from 16 files",
       2},
      {"a comma list without spaces", base + "seeds " + seed_list + " from 2 files", 2},
      {"a setting label of long lists",
       base + "seeds " + seed_list + "; rates " + seed_list + "; hidden " + seed_list, 2},
      {"one word longer than the chart", base + long_words, 2},
      {"characters of two bytes", base + std::string(120, 'a') + "\xC2\xB5s \xC2\xB5s", 2},
  };
  std::vector<SeedCurve> seeds = {{1, {AccuracyPoint{100, 100, 50, 0.5}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg = svg_sweep_document(seeds, c.title);
    EXPECT_NE(svg.find("<title>" + xml_escape(c.title) + "</title>"), std::string::npos);
    const std::vector<std::string> lines = drawn_title_lines(svg);
    EXPECT_EQ(lines.size(), c.lines);
    for (const std::string& line : lines) {
      EXPECT_LE(text_width(line, 15), 800 - 20) << line;
      EXPECT_GT(line.size(), 0u);
    }
    if (c.lines == 1) {
      EXPECT_EQ(lines[0], xml_escape(c.title));
    }
    // Two lines hold the start of the title as it is.
    if (c.lines == 2) {
      EXPECT_EQ(c.title.rfind(lines[0], 0), 0u) << lines[0];
    }
  }
  // The estimate itself: characters, not bytes, at kCharacterWidthEm.
  EXPECT_DOUBLE_EQ(text_width("ab", 10), 2 * kCharacterWidthEm * 10);
  EXPECT_DOUBLE_EQ(text_width("\xC2\xB5", 10), kCharacterWidthEm * 10);
}

// A curve of many rows keeps at most kSeedCurvePoints points, each the share of
// right answers over its examples, the last row's examples last; the curves
// of two seeds with the same rows stay aligned point by point.
TEST(TrainSvg, SweepCurvesStayBoundedAndAligned) {
  const long long rows = 5000;  // --report 1: every row's accuracy is 0 or 1
  SeedCurvePoints first, second;
  std::vector<double> right(rows);
  for (long long k = 0; k < rows; ++k) {
    TrainRow row;
    row.examples = k + 1;
    row.row_examples = 1;
    row.accuracy = (k * 7919 % 10) < 3 ? 1.0 : 0.0;
    right[k] = row.accuracy;
    first.Add(accuracy_point(row));
    row.accuracy = 1.0 - row.accuracy;
    second.Add(accuracy_point(row));
  }
  const auto a = first.Points(), b = second.Points();
  EXPECT_LE(a.size(), kSeedCurvePoints);
  EXPECT_GE(a.size(), kSeedCurvePoints / 2);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.back().examples, rows);
  long long begin = 0;
  for (size_t p = 0; p < a.size(); ++p) {
    SCOPED_TRACE("point " + std::to_string(p));
    EXPECT_EQ(a[p].examples, b[p].examples);
    EXPECT_GT(a[p].examples, begin);
    double count = 0;
    for (long long k = begin; k < a[p].examples; ++k) count += right[k];
    const double n = static_cast<double>(a[p].examples - begin);
    EXPECT_NEAR(a[p].accuracy, count / n, 1e-12);
    EXPECT_NEAR(b[p].accuracy, 1 - count / n, 1e-12);
    begin = a[p].examples;
  }
  // Few rows: a point each, the accuracy as it was.
  SeedCurvePoints few;
  TrainRow row;
  row.examples = 10;
  row.row_examples = 10;
  row.accuracy = 0.1;
  few.Add(accuracy_point(row));
  ASSERT_EQ(few.Points().size(), 1u);
  EXPECT_EQ(few.Points()[0].accuracy, 0.1);
}

// One row is a visible point on both axes.
TEST(TrainSvg, OneRowIsAVisiblePoint) {
  std::vector<TrainRow> rows(1);
  rows[0].examples = 10;
  rows[0].row_examples = 10;
  rows[0].windows = 1;
  rows[0].mean_window = 3.0;
  rows[0].accuracy = 0.5;
  const std::string svg = svg_document(rows, short_run(10, 10, 3, 1));
  EXPECT_EQ(tag_fault(svg), "");
  EXPECT_TRUE(polylines(svg).empty());
  const auto points = dots(svg);
  ASSERT_EQ(points.size(), 2u) << "the window and the accuracy";
  for (const auto& p : points) EXPECT_DOUBLE_EQ(p.first, 710.0);
  EXPECT_DOUBLE_EQ(points[1].second, 240.0) << "accuracy 0.5 halfway up";
}

}  // namespace

namespace {
// The deepest nesting of <svg> elements in a document, 1 for a lone one.
int svg_depth(const std::string& svg) {
  int depth = 0, deepest = 0;
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    if (svg.compare(at, 4, "<svg") == 0) deepest = std::max(deepest, ++depth);
    if (svg.compare(at, 6, "</svg>") == 0) --depth;
  }
  return depth == 0 ? deepest : -1;
}
}  // namespace

// Panels stack from the top in one outer document, each its direct child:
// as wide as the widest, as high as all of them, each moved down by the
// heights above it, and never nested deeper however many there are.
TEST(TrainSvg, StackedPanelsStandSideBySideInOneOuterDocument) {
  struct Case {
    std::vector<std::pair<int, int>> sizes;  // width, height of each panel
    const char* outer;                       // the outer document's size
    std::vector<int> tops;                   // the y of each panel after the first
  };
  const Case cases[] = {
      {{{800, 480}, {800, 430}}, "width=\"800\" height=\"910\"", {480}},
      {{{800, 480}, {620, 100}, {900, 50}}, "width=\"900\" height=\"630\"", {480, 580}},
      {{{10, 1}, {10, 2}, {10, 3}, {10, 4}, {10, 5}}, "width=\"10\" height=\"15\"", {1, 3, 6, 10}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> panels;
    for (size_t k = 0; k < c.sizes.size(); ++k)
      panels.push_back(svg_begin(c.sizes[k].first, c.sizes[k].second) +
                       format("<text>panel %zu</text>\n</svg>\n", k));
    const std::string svg = stacked_svg(panels);
    SCOPED_TRACE(svg.substr(0, 200));
    EXPECT_EQ(tag_fault(svg), "");
    EXPECT_EQ(svg_depth(svg), 2);
    EXPECT_EQ(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" " + std::string(c.outer)), 0u);
    // The first panel whole, right after the outer tag; then each of the
    // others, moved down, in order.
    size_t at = svg.find(panels[0]);
    EXPECT_EQ(at, svg.find('\n') + 1);
    for (size_t k = 1; k < panels.size(); ++k) {
      const std::string moved =
          "<svg x=\"0\" y=\"" + std::to_string(c.tops[k - 1]) + "\"" + panels[k].substr(4);
      const size_t next = svg.find(moved);
      ASSERT_NE(next, std::string::npos) << "panel " << k;
      EXPECT_GT(next, at) << "panel " << k;
      at = next;
    }
    EXPECT_EQ(svg.substr(svg.size() - 14), "</svg>\n</svg>\n");
  }
  // The two-panel form is the list of two.
  const std::string a = svg_begin(800, 480) + "</svg>\n", b = svg_begin(800, 430) + "</svg>\n";
  EXPECT_EQ(stacked_svg(a, b), stacked_svg(std::vector<std::string>{a, b}));
}
