#include "train/output/sweep_chart.h"

#include <algorithm>
#include <map>

#include "train/core/format.h"
#include "train/core/median.h"
#include "train/output/svg_parts.h"

AccuracyPoint accuracy_point(const TrainRow& row) {
  // accuracy is carried over as it stands rather than worked out from right / weight, which could
  // round differently.
  return AccuracyPoint{row.examples, row.row_examples, row.accuracy * row.row_examples,
                       row.accuracy};
}

// The merged accuracy is weighted by examples: 100 examples at 0.5 and 300 at 0.9 give right 50 +
// 270 = 320 over weight 400, so 0.8 and not 0.7. The arguments must come in training order, as the
// result takes the later point's examples, and their weights must not both be 0.
AccuracyPoint merge_points(const AccuracyPoint& earlier, const AccuracyPoint& later) {
  AccuracyPoint merged;
  merged.examples = later.examples;
  merged.weight = earlier.weight + later.weight;
  merged.right = earlier.right + later.right;
  merged.accuracy = merged.right / merged.weight;
  return merged;
}

std::vector<AccuracyPoint> curve_of(const std::vector<TrainRow>& rows) {
  SeedCurvePoints curve;
  for (const TrainRow& row : rows) curve.Add(accuracy_point(row));
  return curve.Points();
}

std::vector<std::pair<long long, double>> median_accuracy(const std::vector<SeedCurve>& seeds) {
  // The map sorts by examples, which gives the ascending result. A seed without a point at some
  // count adds nothing there, so a median may rest on fewer values than there are seeds.
  std::map<long long, std::vector<double>> at;
  for (const SeedCurve& seed : seeds)
    for (const AccuracyPoint& p : seed.second) at[p.examples].push_back(p.accuracy);
  std::vector<std::pair<long long, double>> medians;
  for (const auto& [examples, values] : at) medians.emplace_back(examples, median(values));
  return medians;
}

std::string svg_sweep_document(const std::vector<SeedCurve>& seeds, const std::string& title) {
  const double width = 800, height = 480;
  const double left = 90, right = 710, top = 70, bottom = 410;
  const char* kSeedColour = "#d95f02";
  const char* kMedianColour = "#7f2704";
  // The strokes of the curves, in the plot and in the legend.
  const std::string seed_stroke =
      format("stroke=\"%s\" stroke-opacity=\"0.4\" stroke-width=\"1\"", kSeedColour);
  const std::string median_stroke = format("stroke=\"%s\" stroke-width=\"3\"", kMedianColour);

  long long last = 0;
  for (const SeedCurve& seed : seeds)
    if (!seed.second.empty()) last = std::max(last, seed.second.back().examples);
  const double x_max = last > 0 ? static_cast<double>(last) : 1.0;
  auto x_of = [&](double examples) { return left + (right - left) * examples / x_max; };
  auto y_of = [&](double a) { return accuracy_y(a, top, bottom); };

  auto points = [&](const std::vector<std::pair<long long, double>>& curve) {
    std::string text;
    for (const auto& [examples, accuracy] : curve)
      text += format("%.1f,%.1f ", x_of(static_cast<double>(examples)), y_of(accuracy));
    return text;
  };

  std::string s = svg_begin(width, height);
  s += "<title>" + xml_escape(title) + "</title>\n";
  s += chart_title(width, title);
  // The accuracy axis with a grid line every 0.2, the examples axis below.
  for (int k = 0; k <= 5; ++k) {
    const double a = k / 5.0, y = y_of(a);
    s += svg_line(left, y, right, y, "stroke=\"#dddddd\"");
    s += svg_line(left - 6, y, left, y, "stroke=\"black\"");
    s +=
        format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.1f</text>\n", left - 9, y + 4, a);
  }
  s += examples_axis(left, right, top, bottom, x_max);
  s += format(
      "<text x=\"30\" y=\"%.1f\" text-anchor=\"middle\" "
      "transform=\"rotate(-90 30 %.1f)\">accuracy (all four bits right)</text>\n",
      (top + bottom) / 2, (top + bottom) / 2);

  // Every seed thinly, each with its seed as a tooltip; the median on top.
  for (const SeedCurve& seed : seeds) {
    std::vector<std::pair<long long, double>> curve;
    for (const AccuracyPoint& p : seed.second) curve.emplace_back(p.examples, p.accuracy);
    if (curve.empty()) continue;
    s += format("<polyline fill=\"none\" %s points=\"%s\"><title>seed %u</title></polyline>\n",
                seed_stroke.c_str(), points(curve).c_str(), seed.first);
  }
  const auto median = median_accuracy(seeds);
  if (!median.empty())
    s += format(
        "<polyline fill=\"none\" %s points=\"%s\"><title>median over seeds</title>"
        "</polyline>\n",
        median_stroke.c_str(), points(median).c_str());

  // Legend, above the plot.
  s += legend_entry(
      left, seed_stroke,
      seeds.size() == 1 ? std::string("the one seed") : format("each of %zu seeds", seeds.size()));
  s += legend_entry(left + 260, median_stroke, "median over the seeds");
  s += "</svg>\n";
  return s;
}
