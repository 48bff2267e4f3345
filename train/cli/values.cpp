#include "train/cli/values.h"

#include "train/cli/setting.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <limits>

bool parse_whole(const std::string& text, unsigned long long lo, unsigned long long hi,
                 unsigned long long* value) {
  if (text.empty() || text.size() > 20) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (v > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

std::string parse_seed_list(const std::string& text, std::vector<std::uint32_t>* seeds) {
  seeds->clear();
  std::vector<std::pair<unsigned long long, unsigned long long>> ranges;
  size_t begin = 0;
  for (;;) {
    size_t comma = text.find(',', begin);
    std::string item =
        text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    if (item.empty()) return "an empty item";
    size_t dash = item.find('-');
    unsigned long long lo = 0, hi = 0;
    if (dash == std::string::npos) {
      if (!parse_whole(item, 0, 4294967295ULL, &lo))
        return "'" + item + "' is not a seed from 0 to 4294967295";
      hi = lo;
    } else {
      if (!parse_whole(item.substr(0, dash), 0, 4294967295ULL, &lo) ||
          !parse_whole(item.substr(dash + 1), 0, 4294967295ULL, &hi))
        return "'" + item + "' is not a range a-b of seeds from 0 to 4294967295";
      if (lo > hi) return "the range '" + item + "' runs backwards";
    }
    ranges.emplace_back(lo, hi);
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  // Ranges merged where they meet or overlap, so that each seed runs once.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<unsigned long long, unsigned long long>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  unsigned long long count = 0;
  for (const auto& r : merged) count += r.second - r.first + 1;
  if (count > static_cast<unsigned long long>(kMaxSeeds))
    return "more than " + std::to_string(kMaxSeeds) + " seeds";
  for (const auto& r : merged)
    for (unsigned long long seed = r.first; seed <= r.second; ++seed)
      seeds->push_back(static_cast<std::uint32_t>(seed));
  return std::string();
}

bool parse_rate(const std::string& text, double* value) {
  // Digits, an optional fraction, an optional exponent: no sign, blank,
  // hexadecimal, infinity or NaN.
  size_t at = 0, digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    size_t exponent = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++exponent;
    if (exponent == 0) return false;
  }
  if (at != text.size()) return false;
  double v = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  if (!(v > 0.0) || !(v <= kMaxRate)) return false;
  *value = v;
  return true;
}

int usable_cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return 1;
}

const std::vector<std::string>& setting_sort_columns() {
  static const std::vector<std::string> columns = {"seeds",    "reached", "first",  "last",
                                                   "smallest", "end",     "setting"};
  return columns;
}

bool setting_sort_column(const std::string& name) {
  const std::vector<std::string>& c = setting_sort_columns();
  return std::find(c.begin(), c.end(), name) != c.end();
}
