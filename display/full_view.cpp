// Full view: the rows of the layout walk (layout_walk.h), as the compact view
// draws them, every value printed as a signed number with two decimals.
//
// A number cell is a sign character (" " or "-") and the magnitude in "%1.2f",
// five characters for a magnitude below 10 and one more per further digit; a
// blank cell is four blanks. Separators "|" stand where the compact view has
// them. For the program's network, with every magnitude below 10, the lines
// are 113 characters (input and hidden rows), 112 (bias row, activation row
// with next activations) or 96 (target row, activation row without them).
#include <cstdio>

#include "console/console.h"
#include "display/layout_walk.h"
#include "network/rnn.h"

namespace {

struct FullCells {
  C_RNNLayer& layer;
  void Signal(double x) { layer.PrintFloat(x, 2); }
  void Weight(double w) { layer.PrintFloat(w, 2); }
  void Blank() { layer.PrintSpace(); }
};

}  // namespace

// next: the next hidden activations, at least hidden.size of them, or null
// for a row of blank cells. Its elements are read without an index test.
void C_RNNLayer::DisplayFull(CVector<double>* next) {
  FullCells cells{*this};
  walk_layout(*this, next, cells);
}

// A sign character, then the magnitude with the given number of decimals.
// The sign follows the value, not the digits: -0.001 prints "-0.00", while
// zero of either sign prints " 0.00". A value that is not a number fails the
// test and prints "-" and then the console's "NaN".
void C_RNNLayer::PrintFloat(double x, int decimals) {
  if (x >= 0) {
    cprintf(" ");
  } else {
    cprintf("-");
    x = -x;
  }
  char format[256];
  std::snprintf(format, sizeof format, "%%1.%df", decimals);
  cprintf(format, x);
}

// A blank cell: one character narrower than a number cell below 10.
void C_RNNLayer::PrintSpace() { cprintf("    "); }
