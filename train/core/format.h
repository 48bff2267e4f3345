// printf into a std::string, for the texts that rtrl-train writes.
#pragma once

#include <string>

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Text read from a file, fit to quote in a message: every control byte
// shown as \xNN, so that the line is printed whole and moves no cursor.
std::string shown_text(const std::string& text);

// A count and its noun, the noun in the plural (an "s" added) but for one:
// "1 seed", "3 seeds", "1 hidden unit".
std::string count_text(long long count, const char* noun);

// The last examples of a run: "example" for one, "50 examples".
std::string last_examples_text(long long count);

// How often a row comes: "a row every example", "a row every 50 examples".
std::string row_every_text(long long report);
