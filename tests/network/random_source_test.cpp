// The random source: the sequence of std::mt19937 to the bit, and a saved
// state that goes on exactly where the source was.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "network/random_source.h"

namespace {

TEST(RandomSource, DrawsThoseOfTheStandardMersenneTwister) {
  for (std::uint32_t seed : {0u, 1u, 5489u, 123456789u, 4294967295u}) {
    SCOPED_TRACE(seed);
    RandomSource source(seed);
    std::mt19937 engine(seed);
    for (int draw = 0; draw < 5000; ++draw)
      ASSERT_EQ(source.Next(), static_cast<int>(engine() >> 1)) << "draw " << draw;
    // Seeded again: the sequence starts over.
    source.Seed(seed + 1);
    engine.seed(seed + 1);
    for (int draw = 0; draw < 1000; ++draw)
      ASSERT_EQ(source.Next(), static_cast<int>(engine() >> 1));
  }
  // The 10000th draw of the default seed, the value the C++ standard gives.
  RandomSource source(5489u);
  for (int draw = 1; draw < 10000; ++draw) source.Next();
  EXPECT_EQ(source.Next(), static_cast<int>(4123659995u >> 1));
}

TEST(RandomSource, SavedStateGoesOnWhereTheSourceWas) {
  // Saved before any twist, right after one, and in the middle of a block.
  for (int drawn : {0, 623, 624, 625, 1000}) {
    SCOPED_TRACE(drawn);
    RandomSource source(42);
    for (int d = 0; d < drawn; ++d) source.Next();
    const RandomSource::State saved = source.Saved();
    RandomSource other(7);
    ASSERT_TRUE(other.Restore(saved));
    for (int d = 0; d < 2000; ++d) ASSERT_EQ(other.Next(), source.Next()) << "draw " << d;
  }
  RandomSource source(3);
  RandomSource::State bad = source.Saved();
  bad.position = 625;
  const int first = RandomSource(3).Next();
  EXPECT_FALSE(source.Restore(bad));
  EXPECT_EQ(source.Next(), first) << "a refused state changes nothing";
}

}  // namespace
