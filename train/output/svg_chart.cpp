#include "train/output/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "train/core/format.h"
#include "train/output/svg_parts.h"

namespace {

// The plot area of the chart, in pixels.
constexpr double kWidth = 800, kHeight = 480;
constexpr double kLeft = 90, kRight = 710, kTop = 70, kBottom = 410;
constexpr const char* kWindowColour = "#1f5fa8";
constexpr const char* kAccuracyColour = "#d95f02";

// The left axis: whole decades around the positive window means.
struct Decades {
  int low = -2, high = 1;
  double Y(double value) const {
    double f = (std::log10(value) - low) / (high - low);
    return kBottom - (kBottom - kTop) * f;
  }
};

Decades decades_of(const std::vector<TrainRow>& rows) {
  double low = std::numeric_limits<double>::infinity(), high = 0.0;
  for (const TrainRow& row : rows)
    if (std::isfinite(row.mean_window) && row.mean_window > 0) {
      low = std::min(low, row.mean_window);
      high = std::max(high, row.mean_window);
    }
  Decades d;
  if (high > 0) {
    d.low = static_cast<int>(std::floor(std::log10(low)));
    d.high = static_cast<int>(std::ceil(std::log10(high)));
    if (d.high <= d.low) d.high = d.low + 1;
  }
  return d;
}

// Grid and ticks of the left axis: one line per decade, short ticks between;
// the ticks of the right axis.
std::string axes_ticks(const Decades& decades) {
  std::string s;
  const int count = decades.high - decades.low;
  for (int d = decades.low; d <= decades.high; ++d) {
    double y = decades.Y(std::pow(10.0, d));
    s += svg_line(kLeft, y, kRight, y, "stroke=\"#dddddd\"");
    s += svg_line(kLeft - 6, y, kLeft, y, "stroke=\"black\"");
    s += format(
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">10<tspan dy=\"-6\" "
        "font-size=\"9\">%d</tspan></text>\n",
        kLeft - 9, y + 4, d);
    if (d < decades.high && count <= 6)
      for (int m = 2; m <= 9; ++m) {
        double ym = decades.Y(m * std::pow(10.0, d));
        s += svg_line(kLeft - 3, ym, kLeft, ym, "stroke=\"black\"");
      }
  }
  for (int k = 0; k <= 5; ++k) {
    double a = k / 5.0, y = accuracy_y(a, kTop, kBottom);
    s += svg_line(kRight, y, kRight + 6, y, "stroke=\"black\"");
    s += format("<text x=\"%.1f\" y=\"%.1f\">%.1f</text>\n", kRight + 9, y + 4, a);
  }
  return s;
}

// The labels of the left and right axes.
std::string side_labels() {
  const double middle = (kTop + kBottom) / 2;
  return format(
             "<text x=\"24\" y=\"%.1f\" text-anchor=\"middle\" fill=\"%s\" "
             "transform=\"rotate(-90 24 %.1f)\">mean error sum over 25 examples (log)</text>\n",
             middle, kWindowColour, middle) +
         format(
             "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"%s\" "
             "transform=\"rotate(90 %.1f %.1f)\">accuracy (all four bits right)</text>\n",
             kWidth - 30, middle, kAccuracyColour, kWidth - 30, middle);
}

// A run of points of one curve. A line of one point draws nothing, so a
// lone point is a dot.
struct Run {
  std::string points;
  double x = 0, y = 0;
  int count = 0;
  void Add(double px, double py) {
    points += format("%.1f,%.1f ", px, py);
    x = px;
    y = py;
    count += 1;
  }
  std::string Drawn(const std::string& stroke, const char* colour) const {
    if (count == 1)
      return format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\"/>\n", x, y, colour);
    if (count > 1)
      return format("<polyline fill=\"none\" %s points=\"%s\"/>\n", stroke.c_str(), points.c_str());
    return "";
  }
};

// The curves: the window line breaks at rows in which no window closed.
std::string curves(const std::vector<TrainRow>& rows, const Decades& decades, double x_max,
                   const std::string& window_stroke, const std::string& accuracy_stroke) {
  std::vector<Run> window_runs(1);
  Run accuracy;
  for (const TrainRow& row : rows) {
    double px = kLeft + (kRight - kLeft) * static_cast<double>(row.examples) / x_max;
    if (std::isfinite(row.mean_window) && row.mean_window > 0) {
      window_runs.back().Add(px, decades.Y(row.mean_window));
    } else if (window_runs.back().count > 0) {
      window_runs.emplace_back();
    }
    accuracy.Add(px, accuracy_y(row.accuracy, kTop, kBottom));
  }
  std::string s;
  for (const Run& run : window_runs) s += run.Drawn(window_stroke, kWindowColour);
  return s + accuracy.Drawn(accuracy_stroke, kAccuracyColour);
}

}  // namespace

std::string svg_document(const std::vector<TrainRow>& rows, const RunSetting& setting) {
  // The strokes of the two curves, in the plot and in the legend.
  const std::string window_stroke = format("stroke=\"%s\" stroke-width=\"1.5\"", kWindowColour);
  const std::string accuracy_stroke =
      format("stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"", kAccuracyColour);
  // Horizontal: 0 to the last row's examples.
  double x_max = rows.empty() ? 1.0 : static_cast<double>(rows.back().examples);
  if (x_max <= 0) x_max = 1.0;
  const Decades decades = decades_of(rows);

  std::string s = svg_begin(kWidth, kHeight);
  s += "<title>" +
       xml_escape(format("rtrl-train learning curve: seed %u, ", setting.seed) +
                  count_text(setting.hidden, "hidden unit") + ", " +
                  count_text(setting.examples, "example")) +
       "</title>\n";
  s += chart_title(kWidth, format("rtrl-train: seed %u, ", setting.seed) +
                               count_text(setting.hidden, "hidden unit") + setting_text(setting) +
                               ", " + row_every_text(setting.report));
  s += axes_ticks(decades);
  // The horizontal axis, the frame, and the labels of the other two axes.
  s += examples_axis(kLeft, kRight, kTop, kBottom, x_max);
  s += side_labels();
  s += curves(rows, decades, x_max, window_stroke, accuracy_stroke);
  // Legend, above the plot.
  s += legend_entry(kLeft, window_stroke, "mean window sum (left axis)");
  s += legend_entry(kLeft + 260, accuracy_stroke, "accuracy (right axis)");
  s += "</svg>\n";
  return s;
}
