#include "network/random_source.h"

#include <random>

namespace {
std::mt19937& generator() {
  static std::mt19937 engine(1);
  return engine;
}
}  // namespace

void seed_random(std::uint32_t seed) { generator().seed(seed); }

// The top 31 bits of a 32-bit Mersenne Twister draw: 0 ... 2^31 - 1.
int next_random() { return static_cast<int>(generator()() >> 1); }
