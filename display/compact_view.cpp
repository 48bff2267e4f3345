// Compact view: one time-step copy drawn with one character per value.
//
// Rows belong to sources, columns to destinations (weight matrices are
// [source][destination]). Every weight and bias shows its sign, every
// activation a shade. For the program's network of 9 inputs, 16 hidden units
// and 5 outputs the picture takes rows 1 to 33, 25 columns wide:
//
//   row 1        bias row:        " |" hidden biases "|" output biases "|"
//   rows 3-11    input rows:      input shade "|" to hidden "|" to outputs "|"
//   rows 13-28   hidden rows:     hidden shade "|" to hidden "|" to outputs "|"
//   row 30       activation row:  " |" next hidden shades "|" output shades "|"
//   row 32       target row:      " |" blanks "|" target shades "|"
//
// with a blank row after each group. The picture is drawn from the top-left
// corner over the previous one; nothing is erased.
#include "app/console/console.h"
#include "network/rnn.h"

// Draws the copy before the current one; the current copy's hidden state is
// the next hidden activations of the copy drawn.
void C_RNN::Display(bool full) {
  C_RNNLayer* previous = n[(index + n.size - 1) % n.size];
  C_RNNLayer* current = n[index];
  if (full) {
    previous->DisplayFull(&current->hidden);
  } else {
    previous->Display(&current->hidden);
  }
}

// next: the next hidden activations, at least hidden.size of them, or null
// for a row of blanks. Its elements are read without an index test.
void C_RNNLayer::Display(CVector<double>* next) {
  gotoxy(1, 1);

  cprintf(" |");
  for (int i = 0; i < hidden_bias.size; ++i) PrintWeight(hidden_bias[i]);
  cprintf("|");
  for (int k = 0; k < output_bias.size; ++k) PrintWeight(output_bias[k]);
  cprintf("|\n");
  cprintf("\n");

  for (int j = 0; j < input.size; ++j) {
    PrintSignal(input[j]);
    cprintf("|");
    for (int i = 0; i < input_hidden.size2; ++i) PrintWeight(input_hidden[j][i]);
    cprintf("|");
    for (int k = 0; k < input_output.size2; ++k) PrintWeight(input_output[j][k]);
    cprintf("|\n");
  }
  cprintf("\n");

  for (int j = 0; j < hidden.size; ++j) {
    PrintSignal(hidden[j]);
    cprintf("|");
    for (int i = 0; i < hidden_hidden.size2; ++i) PrintWeight(hidden_hidden[j][i]);
    cprintf("|");
    for (int k = 0; k < hidden_output.size2; ++k) PrintWeight(hidden_output[j][k]);
    cprintf("|\n");
  }
  cprintf("\n");

  cprintf(" |");
  for (int i = 0; i < hidden.size; ++i) {
    if (next != nullptr) {
      PrintSignal(next->v[i]);
    } else {
      cprintf(" ");
    }
  }
  cprintf("|");
  for (int k = 0; k < output.size; ++k) PrintSignal(output[k]);
  cprintf("|\n");
  cprintf("\n");

  cprintf(" |");
  for (int i = 0; i < hidden.size; ++i) cprintf(" ");
  cprintf("|");
  for (int k = 0; k < target.size; ++k) PrintSignal(target[k]);
  cprintf("|\n");
  cprintf("\n");
}

// An activation as a shade: blank below 0.2, then code page 437 light,
// medium and dark shade in steps of 0.2, and the full block from 0.8 on.
// Each test is a strict comparison, so a value that is not a number falls
// through to the full block.
void C_RNNLayer::PrintSignal(double x) {
  if (x < 0.2) {
    cprintf(" ");
  } else if (x < 0.4) {
    cprintf("%c", 176);
  } else if (x < 0.6) {
    cprintf("%c", 177);
  } else if (x < 0.8) {
    cprintf("%c", 178);
  } else {
    cprintf("%c", 219);
  }
}

// A weight or bias as its sign: "-" below zero, "+" for everything else,
// zero of either sign and a value that is not a number included.
void C_RNNLayer::PrintWeight(double w) { cprintf("%c", w < 0 ? '-' : '+'); }
