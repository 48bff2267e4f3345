// The task: random 4-bit additions a + b, coded for the network, and the
// error sums over windows of examples that both programs report.
#pragma once

#include "arrays/checked_array.h"

class RandomSource;

// Fixed sizes of the program's network and of its error windows.
constexpr int kRing = 2;
constexpr int kInputs = 8;
constexpr int kHidden = 16;
constexpr int kOutputs = 4;
constexpr int kWindow = 25;

// Codes the low four bits of a and of b into the inputs (a in elements 0 to
// 3, b in 4 to 7, bit 0 first) and the low four bits of a + b into the
// targets; a set bit is 0.9, a clear bit 0.1.
void code_example(int a, int b, CVector<double>& input, CVector<double>& target);
// Codes the low four bits of sum into the targets, as code_example codes
// those of a + b.
void code_target(int sum, CVector<double>& target);

// The low four bits of an example's addends.
struct Addends {
  int a;
  int b;
};

// Draws a and b, five draws of the random source each, combined with
// exclusive or, and codes them; the program's source when none is given.
void make_example(CVector<double>& input, CVector<double>& target);
Addends make_example(RandomSource& source, CVector<double>& input, CVector<double>& target);

// Error sums over windows of kWindow examples.
struct WindowStats {
  double sum = 0.0;      // errors of the examples in the current window
  int counter = 0;       // examples in the current window
  double lasterr = 0.0;  // sum of the last complete window
  double smallest;       // smallest complete-window sum so far
  double largest;        // largest complete-window sum so far

  WindowStats();
  // Adds one example's error to sum and counts it: sum = sum + error, then
  // Count().
  void Add(double error);
  // Counts one example whose error is already in sum; closes the window on
  // its kWindow-th example.
  void Count();
};
