/*
 * Seeding fills the state words and marks them spent, so the first draw twists before it tempers;
 * a restored source continues with the very draw that was next when it was saved.
 */
#include "network/random_source.h"

// The seeding and the twist of MT19937: w = 32, n = 624, m = 397,
// a = 0x9908B0DF, f = 1812433253.
void RandomSource::Seed(std::uint32_t seed) {
  words_[0] = seed;
  for (int i = 1; i < kWords; ++i)
    words_[i] =
        1812433253u * (words_[i - 1] ^ (words_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  position_ = kWords;
}

void RandomSource::Twist() {
  constexpr int kShift = 397;
  // Ascending order matters: from i = 227 on, (i + 397) % 624 wraps to words this pass has already
  // renewed.
  for (int i = 0; i < kWords; ++i) {
    const std::uint32_t y = (words_[i] & 0x80000000u) | (words_[(i + 1) % kWords] & 0x7FFFFFFFu);
    words_[i] = words_[(i + kShift) % kWords] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
  }
  position_ = 0;
}

RandomSource::State RandomSource::Saved() const {
  State state;
  for (int i = 0; i < kWords; ++i) state.words[i] = words_[i];
  state.position = static_cast<std::uint32_t>(position_);
  return state;
}

bool RandomSource::Restore(const State& state) {
  // Tested unsigned, before the cast: 4294967295 would turn into -1 and pass Draw's test; 624, a
  // freshly seeded state, is accepted.
  if (state.position > static_cast<std::uint32_t>(kWords)) return false;
  for (int i = 0; i < kWords; ++i) words_[i] = state.words[i];
  position_ = static_cast<int>(state.position);
  return true;
}

RandomSource& program_random_source() {
  // Built at the first call, so draws without seed_random repeat from run to run.
  static RandomSource source(1);
  return source;
}

void seed_random(std::uint32_t seed) { program_random_source().Seed(seed); }

int next_random() { return program_random_source().Next(); }
