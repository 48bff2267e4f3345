#include "train/output/svg_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "train/core/format.h"

std::string xml_escape(const std::string& text) {
  std::string out;
  // Each character is looked at once, so the & of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

double nice_step(double span, int target) {
  double raw = span / target;
  // The largest power of ten not above raw. A span of 250000 in 6 parts has raw = 41667 and power
  // = 10000; 5 times that is the first step to reach raw, so the step is 50000 and makes 5 parts.
  // span and target must be positive.
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  // Catches a raw that rounding has left just above 10 * power.
  return 10.0 * power;
}

std::string count_label(double value) {
  // %g keeps six significant digits and drops trailing zeros: 2000000 becomes 2M, 1234567 becomes
  // 1.23457M.
  if (value >= 1e6) return format("%gM", value / 1e6);
  if (value >= 1e3) return format("%gk", value / 1e3);
  return format("%g", value);
}

double text_width(const std::string& text, double font_size) {
  long long characters = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++characters;  // not a continuation byte
  return static_cast<double>(characters) * kCharacterWidthEm * font_size;
}

std::vector<std::string> fit_lines(const std::string& text, double font_size, double width,
                                   int max_lines) {
  if (text_width(text, font_size) <= width || max_lines < 1) return {text};
  // The pieces: each ends after a space or a comma (or at the end).
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    piece += c;
    if (c == ' ' || c == ',') {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  std::vector<std::string> lines;
  std::string line;
  size_t next = 0;
  while (next < pieces.size() && static_cast<int>(lines.size()) < max_lines - 1) {
    if (!line.empty() && text_width(line + pieces[next], font_size) > width) {
      lines.push_back(line);
      line.clear();
      continue;
    }
    line += pieces[next++];
  }
  // The last line: what is left, cut to fit with "..." when it does not.
  for (; next < pieces.size(); ++next) line += pieces[next];
  if (text_width(line, font_size) > width) {
    const std::string ellipsis = "...";
    while (!line.empty() && text_width(line + ellipsis, font_size) > width) {
      line.pop_back();
      while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
        line.pop_back();  // the rest of a cut character
      if (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0xC0)
        line.pop_back();  // its first byte
    }
    line += ellipsis;
  }
  lines.push_back(line);
  // Spaces at the ends of lines draw nothing.
  for (std::string& l : lines)
    while (!l.empty() && l.back() == ' ') l.pop_back();
  return lines;
}

std::string chart_title(double width, const std::string& title) {
  const std::vector<std::string> lines = fit_lines(title, 15, width - 20, 2);
  if (lines.size() == 1)
    return format("<text x=\"%.1f\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">%s</text>\n",
                  width / 2, xml_escape(title).c_str());
  std::string s = "<desc>" + xml_escape(title) + "</desc>\n";
  s += format("<text x=\"%.1f\" y=\"19\" text-anchor=\"middle\" font-size=\"15\">", width / 2);
  for (size_t k = 0; k < lines.size(); ++k)
    s += format("<tspan x=\"%.1f\" dy=\"%s\">%s</tspan>", width / 2, k == 0 ? "0" : "16",
                xml_escape(lines[k]).c_str());
  return s + "</text>\n";
}

std::string svg_begin(double width, double height) {
  return format(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
             "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
             width, height, width, height) +
         format("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", width,
                height);
}

std::string svg_line(double x1, double y1, double x2, double y2, const std::string& attributes) {
  return format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" %s/>\n", x1, y1, x2, y2,
                attributes.c_str());
}

std::string examples_axis(double left, double right, double top, double bottom, double x_max) {
  std::string s;
  const double step = nice_step(x_max, 6);
  // Repeated adding can carry x a hair past x_max; the small allowance keeps that last tick. x_max
  // must be above 0.
  for (double x = 0; x <= x_max * (1 + 1e-9); x += step) {
    const double px = left + (right - left) * x / x_max;
    s += svg_line(px, bottom, px, bottom + 6, "stroke=\"black\"");
    s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", px, bottom + 20,
                count_label(x).c_str());
  }
  s += format(
      "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
      "stroke=\"black\"/>\n",
      left, top, right - left, bottom - top);
  s += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">examples</text>\n",
              (left + right) / 2, bottom + 44);
  return s;
}

std::string legend_entry(double x, const std::string& stroke, const std::string& label) {
  // The stroke lies 4 pixels above the label's baseline, about the middle of its letters.
  return format("<line x1=\"%.1f\" y1=\"48\" x2=\"%.1f\" y2=\"48\" %s/>\n", x, x + 30,
                stroke.c_str()) +
         format("<text x=\"%.1f\" y=\"52\">%s</text>\n", x + 36, label.c_str());
}

namespace {
// The value of a numeric attribute of the document's first tag; 0 if absent.
double first_tag_number(const std::string& svg, const char* name) {
  // Cutting at the first > keeps the sizes of later elements, such as the background, from being
  // read.
  const std::string tag = svg.substr(0, svg.find('>'));
  // The leading space keeps width from matching the end of stroke-width.
  const std::string key = std::string(" ") + name + "=\"";
  size_t at = tag.find(key);
  // strtod stops at the closing quote, so the value needs no cutting out.
  return at == std::string::npos ? 0.0 : std::strtod(tag.c_str() + at + key.size(), nullptr);
}
}  // namespace

std::string stacked_svg(const std::vector<std::string>& panels) {
  double width = 0, height = 0;
  size_t length = 0;
  for (const std::string& panel : panels) {
    width = std::max(width, first_tag_number(panel, "width"));
    height += first_tag_number(panel, "height");
    length += panel.size() + 32;
  }
  std::string s = format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\">\n",
      width, height, width, height);
  s.reserve(s.size() + length + 8);
  double top = 0;
  for (size_t k = 0; k < panels.size(); ++k) {
    const std::string& panel = panels[k];
    // The first panel stays at the top; each one after it is moved down by
    // inserting its place into its first tag.
    if (k == 0) {
      s += panel;
    } else {
      s.append(panel, 0, 4);
      s += format(" x=\"0\" y=\"%.0f\"", top);
      s.append(panel, 4, std::string::npos);
    }
    top += first_tag_number(panel, "height");
  }
  s += "</svg>\n";
  return s;
}
