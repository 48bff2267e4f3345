// printf into a std::string, for the texts that rtrl-train writes.
#pragma once

#include <string>

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
