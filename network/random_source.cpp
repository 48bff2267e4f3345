#include "network/random_source.h"

RandomSource& program_random_source() {
  static RandomSource source(1);
  return source;
}

void seed_random(std::uint32_t seed) { program_random_source().Seed(seed); }

int next_random() { return program_random_source().Next(); }
