// The program's random source: integers from 0 to 2147483647, seeded once.
#pragma once

#include <cstdint>

void seed_random(std::uint32_t seed);
int next_random();
