// Pieces that the SVG pictures of rtrl-train share.
#pragma once

#include <string>

// Text with &, <, > and " written as XML entities.
std::string xml_escape(const std::string& text);

// A step of 1, 2 or 5 times a power of ten that cuts span into about target parts.
double nice_step(double span, int target);

// 250000 as "250k", 1500000 as "1.5M".
std::string count_label(double value);

// One SVG document of panels stacked from the top: each a complete <svg>
// document (its width and height read from its first tag) placed at the
// left edge below the one before. The result is as wide as the widest.
std::string stacked_svg(const std::string& first, const std::string& second);
