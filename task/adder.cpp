#include "task/adder.h"

#include <cmath>

#include "network/random_source.h"

namespace {
bool bit_set(int value, int i) { return (value & (1 << i)) == (1 << i); }
double code(bool set) { return set ? 0.9 : 0.1; }
}  // namespace

void code_example(int a, int b, CVector<double>& input, CVector<double>& target) {
  const int half = input.size >> 1;
  for (int i = 0; i < half; ++i) {
    input[i] = code(bit_set(a, i));
    input[i + half] = code(bit_set(b, i));
  }
  // The draws reach 2^31 - 1, so the sum is taken modulo 2^32: its low bits,
  // the only ones coded, are those of a + b, without a signed overflow.
  code_target(static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)), target);
}

void code_target(int sum, CVector<double>& target) {
  for (int i = 0; i < target.size; ++i) target[i] = code(bit_set(sum, i));
}

void make_example(CVector<double>& input, CVector<double>& target) {
  make_example(program_random_source(), input, target);
}

Addends make_example(RandomSource& source, CVector<double>& input, CVector<double>& target) {
  int a = source.Next();
  for (int draw = 1; draw < 5; ++draw) a ^= source.Next();
  int b = source.Next();
  for (int draw = 1; draw < 5; ++draw) b ^= source.Next();
  code_example(a, b, input, target);
  return Addends{a & 15, b & 15};
}

// -log(0) is plus infinity, so the first complete window replaces both extremes. largest is
// computed from smallest, which must therefore stay declared first.
WindowStats::WindowStats() : smallest(-std::log(0.0)), largest(-smallest) {}

void WindowStats::Add(double error) {
  sum = sum + error;
  Count();
}

void WindowStats::Count() {
  counter = counter + 1;
  if (counter == kWindow) {
    if (sum > largest) largest = sum;
    if (sum < smallest) smallest = sum;
    lasterr = sum;
    sum = 0.0;
    counter = 0;
  }
}
