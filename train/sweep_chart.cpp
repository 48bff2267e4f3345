/*
 * Condenses the rows of each training into a curve of bounded length and draws the curves of a
 * sweep, with their median, as one SVG picture. Rows enter through AccuracyCurve::Add, which
 * gathers them into spans and halves the number of spans when they become too many. points() turns
 * the spans into the points that both median_accuracy and svg_sweep_document read.
 */
#include "train/sweep_chart.h"

#include <algorithm>
#include <map>

#include "train/format.h"
#include "train/svg_parts.h"

// Adds one row to the pending span, which moves to full_ once it holds rows_per_point_ rows. The
// span takes the example count of its latest row, so its point lies at the end of the stretch it
// covers.
void AccuracyCurve::Add(const TrainRow& row) {
  pending_.examples = row.examples;
  pending_.weight += row.row_examples;
  // Accuracy times examples gives back the number of right answers, 0.75 of 200 being 150, so that
  // rows of different lengths can be added up by weight.
  pending_.right = pending_.right + row.accuracy * row.row_examples;
  pending_.accuracy = row.accuracy;
  pending_.rows += 1;
  if (pending_.rows < rows_per_point_) return;
  full_.push_back(pending_);
  pending_ = Span();
  // At 2 * kHalf spans, neighbours are merged in pairs. This bounds the memory however long the
  // training runs, at the price of a coarser curve.
  if (full_.size() < 2 * kHalf) return;
  for (size_t k = 0; k < kHalf; ++k) {
    const Span& a = full_[2 * k];
    const Span& b = full_[2 * k + 1];
    Span merged;
    // The pair ends where its later half ends, so b gives the position.
    merged.examples = b.examples;
    merged.weight = a.weight + b.weight;
    merged.right = a.right + b.right;
    merged.rows = a.rows + b.rows;
    // Merging in place works because the pair at 2k and 2k + 1 is read before slot k is written,
    // and later pairs lie further on.
    full_[k] = merged;
  }
  full_.resize(kHalf);
  // New spans must cover as many rows as the merged ones: after spans of 4 rows are merged into 8,
  // the next ones also gather 8. The pending span is empty at this moment, so none is caught
  // halfway.
  rows_per_point_ *= 2;
}

std::vector<AccuracyCurve::Point> AccuracyCurve::points() const {
  std::vector<Point> points;
  for (const Span& span : full_) points.push_back(span.point());
  // The unfinished span is shown too, so the curve reaches the latest row even when that point
  // covers fewer rows than the others.
  if (pending_.rows > 0) points.push_back(pending_.point());
  return points;
}

AccuracyCurve curve_of(const std::vector<TrainRow>& rows) {
  AccuracyCurve curve;
  for (const TrainRow& row : rows) curve.Add(row);
  return curve;
}

// Takes the median separately at each example count, over just those seeds that have a point
// there. The map returns the counts in ascending order, as a line drawn from left to right needs.
std::vector<std::pair<long long, double>> median_accuracy(const std::vector<SeedCurve>& seeds) {
  std::map<long long, std::vector<double>> at;
  for (const SeedCurve& seed : seeds)
    for (const AccuracyCurve::Point& p : seed.second.points()) at[p.examples].push_back(p.accuracy);
  std::vector<std::pair<long long, double>> median;
  for (auto& [examples, values] : at) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size(), m = n / 2;
    // An odd number of values has a middle one: 0.2, 0.4, 0.9 gives 0.4. An even number takes the
    // mean of the middle two: 0.2, 0.4, 0.6, 0.9 gives 0.5. A list is created only by adding to
    // it, so n is at least 1 and m - 1 is valid for even n.
    median.emplace_back(examples, n % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2);
  }
  return median;
}

std::string svg_sweep_document(const std::vector<SeedCurve>& seeds, const std::string& title) {
  const double width = 800, height = 480;
  const double left = 90, right = 710, top = 70, bottom = 410;
  const char* kSeedColour = "#d95f02";
  const char* kMedianColour = "#7f2704";

  long long last = 0;
  for (const SeedCurve& seed : seeds) {
    const auto points = seed.second.points();
    if (!points.empty()) last = std::max(last, points.back().examples);
  }
  // With no points at all the axis runs to 1, which keeps x_of from dividing by zero.
  const double x_max = last > 0 ? static_cast<double>(last) : 1.0;
  auto x_of = [&](double examples) { return left + (right - left) * examples / x_max; };
  // SVG's y grows downwards, so accuracy is subtracted from the bottom: 0 lies at 410, 0.5 at 240
  // and 1 at 70.
  auto y_of = [&](double a) { return bottom - (bottom - top) * a; };

  auto points = [&](const std::vector<std::pair<long long, double>>& curve) {
    std::string text;
    for (const auto& [examples, accuracy] : curve)
      text += format("%.1f,%.1f ", x_of(static_cast<double>(examples)), y_of(accuracy));
    return text;
  };

  std::string s;
  s += format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
              "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
              width, height, width, height);
  s += format("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", width,
              height);
  s += "<title>" + xml_escape(title) + "</title>\n";
  s += format("<text x=\"%.1f\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
              width / 2, xml_escape(title).c_str());
  // The accuracy axis with a grid line every 0.2, the examples axis below.
  for (int k = 0; k <= 5; ++k) {
    const double a = k / 5.0, y = y_of(a);
    s += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n",
                left, y, right, y);
    s += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n",
                left - 6, y, left, y);
    s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.1f</text>\n", left - 9, y + 4, a);
  }
  const double step = nice_step(x_max, 6);
  // The small allowance keeps the tick at the right end when the repeated additions land slightly
  // above x_max.
  for (double x = 0; x <= x_max * (1 + 1e-9); x += step) {
    const double px = x_of(x);
    s += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", px,
                bottom, px, bottom + 6);
    s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", px, bottom + 20,
                count_label(x).c_str());
  }
  s += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
              "stroke=\"black\"/>\n",
              left, top, right - left, bottom - top);
  s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">examples</text>\n",
              (left + right) / 2, bottom + 44);
  // The rotation is about the text's own anchor point, so the turned label stays centred on the
  // height of the plot.
  s += format("<text x=\"30\" y=\"%.1f\" text-anchor=\"middle\" "
              "transform=\"rotate(-90 30 %.1f)\">accuracy (all four bits right)</text>\n",
              (top + bottom) / 2, (top + bottom) / 2);

  // Every seed thinly, each with its seed as a tooltip; the median on top.
  for (const SeedCurve& seed : seeds) {
    std::vector<std::pair<long long, double>> curve;
    for (const AccuracyCurve::Point& p : seed.second.points()) curve.emplace_back(p.examples, p.accuracy);
    // A seed without points gets no line.
    if (curve.empty()) continue;
    s += format("<polyline fill=\"none\" stroke=\"%s\" stroke-opacity=\"0.4\" stroke-width=\"1\" "
                "points=\"%s\"><title>seed %u</title></polyline>\n",
                kSeedColour, points(curve).c_str(), seed.first);
  }
  // SVG paints in document order, so the median must be written after the seeds' lines to lie over
  // them.
  const auto median = median_accuracy(seeds);
  if (!median.empty())
    s += format("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"3\" points=\"%s\">"
                "<title>median over seeds</title></polyline>\n",
                kMedianColour, points(median).c_str());

  // Legend, above the plot.
  s += format("<line x1=\"%.1f\" y1=\"48\" x2=\"%.1f\" y2=\"48\" stroke=\"%s\" "
              "stroke-opacity=\"0.4\" stroke-width=\"1\"/>\n",
              left, left + 30, kSeedColour);
  s += format("<text x=\"%.1f\" y=\"52\">each of %zu seeds</text>\n", left + 36, seeds.size());
  s += format("<line x1=\"%.1f\" y1=\"48\" x2=\"%.1f\" y2=\"48\" stroke=\"%s\" "
              "stroke-width=\"3\"/>\n",
              left + 260, left + 290, kMedianColour);
  s += format("<text x=\"%.1f\" y=\"52\">median over the seeds</text>\n", left + 296);
  s += "</svg>\n";
  return s;
}
