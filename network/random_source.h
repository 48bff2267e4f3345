// Random sources: integers from 0 to 2147483647, seeded once.
//
// Each training run may draw from a source of its own, so that runs on
// several threads give the same bits as each run alone. The program's
// source (seed_random, next_random) is the one rtrl-adder draws from, and
// what the network's constructor and make_example use when given no other.
#pragma once

#include <cstdint>
#include <random>

class RandomSource {
 public:
  explicit RandomSource(std::uint32_t seed = 1) : engine_(seed) {}
  void Seed(std::uint32_t seed) { engine_.seed(seed); }
  // The top 31 bits of a 32-bit Mersenne Twister draw: 0 ... 2^31 - 1.
  int Next() { return static_cast<int>(engine_() >> 1); }

 private:
  std::mt19937 engine_;
};

// The program's single source.
RandomSource& program_random_source();
void seed_random(std::uint32_t seed);
int next_random();
