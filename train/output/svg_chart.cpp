#include "train/output/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "train/core/format.h"
#include "train/output/svg_parts.h"

std::string svg_document(const std::vector<TrainRow>& rows, const RunSetting& setting) {
  // Canvas and plot area, in pixels.
  const double width = 800, height = 480;
  const double left = 90, right = 710, top = 70, bottom = 410;
  const char* kWindowColour = "#1f5fa8";
  const char* kAccuracyColour = "#d95f02";
  // The strokes of the two curves, in the plot and in the legend.
  const std::string window_stroke = format("stroke=\"%s\" stroke-width=\"1.5\"", kWindowColour);
  const std::string accuracy_stroke =
      format("stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"", kAccuracyColour);

  // Horizontal: 0 to the last row's examples.
  double x_max = rows.empty() ? 1.0 : static_cast<double>(rows.back().examples);
  if (x_max <= 0) x_max = 1.0;
  auto x_of = [&](double examples) { return left + (right - left) * examples / x_max; };

  // Left: whole decades around the positive window means.
  double low = std::numeric_limits<double>::infinity(), high = 0.0;
  for (const TrainRow& row : rows)
    if (std::isfinite(row.mean_window) && row.mean_window > 0) {
      low = std::min(low, row.mean_window);
      high = std::max(high, row.mean_window);
    }
  int decade_low = -2, decade_high = 1;
  if (high > 0) {
    decade_low = static_cast<int>(std::floor(std::log10(low)));
    decade_high = static_cast<int>(std::ceil(std::log10(high)));
    if (decade_high <= decade_low) decade_high = decade_low + 1;
  }
  auto y_of_window = [&](double value) {
    double f = (std::log10(value) - decade_low) / (decade_high - decade_low);
    return bottom - (bottom - top) * f;
  };
  // Right: accuracy 0 to 1.
  auto y_of_accuracy = [&](double a) { return accuracy_y(a, top, bottom); };

  std::string s = svg_begin(width, height);
  s += "<title>" +
       xml_escape(format("rtrl-train learning curve: seed %u, ", setting.seed) +
                  count_text(setting.hidden, "hidden unit") + ", " +
                  count_text(setting.examples, "example")) +
       "</title>\n";
  s += format("<text x=\"%.1f\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
              width / 2,
              xml_escape(format("rtrl-train: seed %u, ", setting.seed) +
                         count_text(setting.hidden, "hidden unit") + setting_text(setting) + ", " +
                         row_every_text(setting.report))
                  .c_str());

  // Grid and ticks of the left axis: one line per decade, short ticks between.
  const int decades = decade_high - decade_low;
  for (int d = decade_low; d <= decade_high; ++d) {
    double y = y_of_window(std::pow(10.0, d));
    s += svg_line(left, y, right, y, "stroke=\"#dddddd\"");
    s += svg_line(left - 6, y, left, y, "stroke=\"black\"");
    s += format(
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">10<tspan dy=\"-6\" "
        "font-size=\"9\">%d</tspan></text>\n",
        left - 9, y + 4, d);
    if (d < decade_high && decades <= 6)
      for (int m = 2; m <= 9; ++m) {
        double ym = y_of_window(m * std::pow(10.0, d));
        s += svg_line(left - 3, ym, left, ym, "stroke=\"black\"");
      }
  }
  // Ticks of the right axis.
  for (int k = 0; k <= 5; ++k) {
    double a = k / 5.0, y = y_of_accuracy(a);
    s += svg_line(right, y, right + 6, y, "stroke=\"black\"");
    s += format("<text x=\"%.1f\" y=\"%.1f\">%.1f</text>\n", right + 9, y + 4, a);
  }
  // The horizontal axis, the frame, and the labels of the other two axes.
  s += examples_axis(left, right, top, bottom, x_max);
  s += format(
      "<text x=\"24\" y=\"%.1f\" text-anchor=\"middle\" fill=\"%s\" "
      "transform=\"rotate(-90 24 %.1f)\">mean error sum over 25 examples (log)</text>\n",
      (top + bottom) / 2, kWindowColour, (top + bottom) / 2);
  s += format(
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"%s\" "
      "transform=\"rotate(90 %.1f %.1f)\">accuracy (all four bits right)</text>\n",
      width - 30, (top + bottom) / 2, kAccuracyColour, width - 30, (top + bottom) / 2);

  // The curves: the window line breaks at rows in which no window closed. A
  // line of one point draws nothing, so a lone point is a dot.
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
  };
  std::vector<Run> window_runs(1);
  Run accuracy;
  for (const TrainRow& row : rows) {
    double px = x_of(static_cast<double>(row.examples));
    if (std::isfinite(row.mean_window) && row.mean_window > 0) {
      window_runs.back().Add(px, y_of_window(row.mean_window));
    } else if (window_runs.back().count > 0) {
      window_runs.emplace_back();
    }
    accuracy.Add(px, y_of_accuracy(row.accuracy));
  }
  auto dot = [&](const Run& run, const char* colour) {
    s += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\"/>\n", run.x, run.y, colour);
  };
  for (const Run& run : window_runs)
    if (run.count == 1)
      dot(run, kWindowColour);
    else if (run.count > 1)
      s += format("<polyline fill=\"none\" %s points=\"%s\"/>\n", window_stroke.c_str(),
                  run.points.c_str());
  if (accuracy.count == 1)
    dot(accuracy, kAccuracyColour);
  else if (accuracy.count > 1)
    s += format("<polyline fill=\"none\" %s points=\"%s\"/>\n", accuracy_stroke.c_str(),
                accuracy.points.c_str());

  // Legend, above the plot.
  s += legend_entry(left, window_stroke, "mean window sum (left axis)");
  s += legend_entry(left + 260, accuracy_stroke, "accuracy (right axis)");
  s += "</svg>\n";
  return s;
}
