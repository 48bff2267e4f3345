// The values of rtrl-train's options as text: whole numbers, rates and
// lists of seeds, each read by a pure function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr long long kMaxSeeds = 10000;  // seeds in one --seeds list

// A whole number in decimal digits only (no sign, no blanks), from lo to
// hi, into *value; false (and *value untouched) for any other text.
bool parse_whole(const std::string& text, unsigned long long lo, unsigned long long hi,
                 unsigned long long* value);

// A list of seeds such as "1-16" or "1,5,9-12": whole numbers and ranges
// a-b (a <= b) from 0 to 4294967295, joined by commas, without blanks.
// Gives the seeds ascending, each once (overlaps merge), or an error text
// (what is wrong, without the option's name) and no seeds.
std::string parse_seed_list(const std::string& text, std::vector<std::uint32_t>* seeds);

// The columns of the settings side by side that --sort orders by, in the
// order of the table: "seeds", "reached", "first", "last", "smallest",
// "end", "setting"; and whether name is one of them.
const std::vector<std::string>& setting_sort_columns();
bool setting_sort_column(const std::string& name);

// The trainings a sweep runs at once by default: the cores this process
// may run on.
int usable_cores();

// A positive number of at most kMaxRate (train/cli/setting.h), as decimal
// digits with an optional fraction and exponent ("0.5", "2", "1e-2"), into
// *value; false (and *value untouched) for any other text.
bool parse_rate(const std::string& text, double* value);
