// Pieces that the SVG pictures of rtrl-train share.
#pragma once

#include <string>
#include <vector>

// Text with &, <, > and " written as XML entities.
std::string xml_escape(const std::string& text);

// A step of 1, 2 or 5 times a power of ten that cuts span into about target parts.
double nice_step(double span, int target);

// 250000 as "250k", 1500000 as "1.5M".
std::string count_label(double value);

// The width of a line of text in pixels at font_size, estimated at
// kCharacterWidthEm of the font's size for every character (a UTF-8 code
// point): above the mean width of the titles' characters in common
// sans-serif fonts (DejaVu Sans, a wide one, draws digits at 0.64 em and
// lower-case letters at about 0.6, spaces and commas at 0.32), so that a
// title estimated to fit is drawn inside its chart.
constexpr double kCharacterWidthEm = 0.6;
double text_width(const std::string& text, double font_size);

// The text cut into at most max_lines lines, each of whose estimated width
// is within width: broken after spaces and commas, filling each line in
// turn; what does not fit in max_lines ends the last line with "...". One
// line, the text itself, when it fits.
std::vector<std::string> fit_lines(const std::string& text, double font_size, double width,
                                   int max_lines);

// A chart's title centred at the top of a chart width pixels wide, at 15
// pixels: on one line at y 24 where it fits (fit_lines, 10 pixels kept
// free at each side), else on two lines above the legend, the second cut
// short if need be, and the whole title in a <desc> before them.
std::string chart_title(double width, const std::string& title);

// The opening tag of a self-contained SVG document of width x height
// pixels (sans-serif, 12 pixels) and its white background.
std::string svg_begin(double width, double height);

// A line from (x1, y1) to (x2, y2) with the attributes given: stroke="black".
std::string svg_line(double x1, double y1, double x2, double y2, const std::string& attributes);

// Under a plot from left to right and top to bottom of curves against
// examples (0 to x_max): a tick and a label every nice step, the frame
// around the plot, and the title "examples".
std::string examples_axis(double left, double right, double top, double bottom, double x_max);

// The height of an accuracy from 0 to 1 in a plot from top to bottom: 0
// and 1 lie kAccuracyMargin pixels inside the frame, so that a curve that
// runs along either is not hidden under the frame's line.
constexpr double kAccuracyMargin = 8;
inline double accuracy_y(double accuracy, double top, double bottom) {
  return bottom - kAccuracyMargin - (bottom - top - 2 * kAccuracyMargin) * accuracy;
}

// An entry of the legend above a plot: a stroke of 30 pixels from x with the
// attributes given (those of the curve it stands for), and its label.
std::string legend_entry(double x, const std::string& stroke, const std::string& label);

// One SVG document of panels stacked from the top: each a complete <svg>
// document (its width and height read from its first tag) placed at the
// left edge below the one before, all of them side by side in the one
// outer document (nested one level deep, however many there are). The
// result is as wide as the widest and as high as all of them.
std::string stacked_svg(const std::vector<std::string>& panels);
inline std::string stacked_svg(const std::string& first, const std::string& second) {
  return stacked_svg(std::vector<std::string>{first, second});
}
