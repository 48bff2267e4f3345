// Full view: the compact view's rows in the same order, every value printed
// as a signed number with two decimals.
//
// A number cell is a sign character (" " or "-") and the magnitude in "%1.2f",
// five characters for a magnitude below 10 and one more per further digit; a
// blank cell is four blanks. Separators "|" stand where the compact view has
// them. For the program's network, with every magnitude below 10, the lines
// are 113 characters (input and hidden rows), 112 (bias row, activation row
// with next activations) or 96 (target row, activation row without them).
#include <cstdio>

#include "app/console/console.h"
#include "network/rnn.h"

// next: the next hidden activations, at least hidden.size of them, or null
// for a row of blank cells. Its elements are read without an index test.
void C_RNNLayer::DisplayFull(CVector<double>* next) {
  gotoxy(1, 1);

  PrintSpace();
  cprintf("|");
  for (int i = 0; i < hidden_bias.size; ++i) PrintFloat(hidden_bias[i], 2);
  cprintf("|");
  for (int k = 0; k < output_bias.size; ++k) PrintFloat(output_bias[k], 2);
  cprintf("|\n");
  cprintf("\n");

  for (int j = 0; j < input.size; ++j) {
    PrintFloat(input[j], 2);
    cprintf("|");
    for (int i = 0; i < input_hidden.size2; ++i) PrintFloat(input_hidden[j][i], 2);
    cprintf("|");
    for (int k = 0; k < input_output.size2; ++k) PrintFloat(input_output[j][k], 2);
    cprintf("|\n");
  }
  cprintf("\n");

  for (int j = 0; j < hidden.size; ++j) {
    PrintFloat(hidden[j], 2);
    cprintf("|");
    for (int i = 0; i < hidden_hidden.size2; ++i) PrintFloat(hidden_hidden[j][i], 2);
    cprintf("|");
    for (int k = 0; k < hidden_output.size2; ++k) PrintFloat(hidden_output[j][k], 2);
    cprintf("|\n");
  }
  cprintf("\n");

  PrintSpace();
  cprintf("|");
  for (int i = 0; i < hidden.size; ++i) {
    if (next != nullptr) {
      PrintFloat(next->v[i], 2);
    } else {
      PrintSpace();
    }
  }
  cprintf("|");
  for (int k = 0; k < output.size; ++k) PrintFloat(output[k], 2);
  cprintf("|\n");
  cprintf("\n");

  PrintSpace();
  cprintf("|");
  for (int i = 0; i < hidden.size; ++i) PrintSpace();
  cprintf("|");
  for (int k = 0; k < target.size; ++k) PrintFloat(target[k], 2);
  cprintf("|\n");
  cprintf("\n");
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
