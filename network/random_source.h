// Random sources: integers from 0 to 2147483647, seeded once.
//
// Each training run may draw from a source of its own, so that runs on
// several threads give the same bits as each run alone. The program's
// source (seed_random, next_random) is the one rtrl-adder draws from, and
// what the network's constructor and make_example use when given no other.
//
// The engine is the 32-bit Mersenne Twister (MT19937), the very sequence of
// std::mt19937, written out here so that its state can be saved and put
// back (a checkpoint of rtrl-train holds it) in a form that does not depend
// on the standard library's:
//   words[624]  the state words, as the last twist left them
//   position    the next word to temper and hand out, 0 ... 624 (624: twist
//               first)
#pragma once

#include <cstdint>

class RandomSource {
 public:
  static constexpr int kWords = 624;
  struct State {
    std::uint32_t words[kWords];
    std::uint32_t position;
  };

  explicit RandomSource(std::uint32_t seed = 1) { Seed(seed); }
  void Seed(std::uint32_t seed);
  // The top 31 bits of a 32-bit Mersenne Twister draw: 0 ... 2^31 - 1.
  int Next() { return static_cast<int>(Draw() >> 1); }

  State Saved() const;
  // Puts a saved state back; false (and the source unchanged) when its
  // position is past 624.
  bool Restore(const State& state);

 private:
  std::uint32_t Draw() {
    if (position_ >= kWords) Twist();
    std::uint32_t y = words_[position_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
  }
  void Twist();

  std::uint32_t words_[kWords];
  int position_;
};

// The program's single source.
RandomSource& program_random_source();
void seed_random(std::uint32_t seed);
int next_random();
