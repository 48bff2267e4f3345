// The one layout walk of both views: the rows of a time-step copy in their
// order, with the separators, over cells that a view supplies.
//
//   row 1        bias row:        blank "|" hidden biases "|" output biases "|"
//   rows 3-11    input rows:      input signal "|" to hidden "|" to outputs "|"
//   rows 13-28   hidden rows:     hidden signal "|" to hidden "|" to outputs "|"
//   row 30       activation row:  blank "|" next hidden signals "|" output signals "|"
//   row 32       target row:      blank "|" blanks "|" target signals "|"
//
// (row numbers for the program's network of 9 inputs, 16 hidden units and 5
// outputs) with a blank line after each group. The walk starts at the
// top-left corner and overwrites what is there; nothing is erased.
//
// A view's cells are a type with three members:
//   Signal(double x)  one activation
//   Weight(double w)  one weight or bias
//   Blank()           a cell with no value
// The compact view prints one character a cell, the full view one number.
#pragma once

#include "app/console/console.h"
#include "network/rnn.h"

// next: the next hidden activations, at least layer.hidden.size of them, or
// null for a row of blank cells. Its elements are read without an index test.
template <class Cells>
void walk_layout(C_RNNLayer& layer, CVector<double>* next, Cells& cells) {
  gotoxy(1, 1);

  cells.Blank();
  cprintf("|");
  for (int i = 0; i < layer.hidden_bias.size; ++i) cells.Weight(layer.hidden_bias[i]);
  cprintf("|");
  for (int k = 0; k < layer.output_bias.size; ++k) cells.Weight(layer.output_bias[k]);
  cprintf("|\n");
  cprintf("\n");

  for (int j = 0; j < layer.input.size; ++j) {
    cells.Signal(layer.input[j]);
    cprintf("|");
    for (int i = 0; i < layer.input_hidden.size2; ++i) cells.Weight(layer.input_hidden[j][i]);
    cprintf("|");
    for (int k = 0; k < layer.input_output.size2; ++k) cells.Weight(layer.input_output[j][k]);
    cprintf("|\n");
  }
  cprintf("\n");

  for (int j = 0; j < layer.hidden.size; ++j) {
    cells.Signal(layer.hidden[j]);
    cprintf("|");
    for (int i = 0; i < layer.hidden_hidden.size2; ++i) cells.Weight(layer.hidden_hidden[j][i]);
    cprintf("|");
    for (int k = 0; k < layer.hidden_output.size2; ++k) cells.Weight(layer.hidden_output[j][k]);
    cprintf("|\n");
  }
  cprintf("\n");

  cells.Blank();
  cprintf("|");
  for (int i = 0; i < layer.hidden.size; ++i) {
    if (next != nullptr) {
      cells.Signal(next->v[i]);
    } else {
      cells.Blank();
    }
  }
  cprintf("|");
  for (int k = 0; k < layer.output.size; ++k) cells.Signal(layer.output[k]);
  cprintf("|\n");
  cprintf("\n");

  cells.Blank();
  cprintf("|");
  for (int i = 0; i < layer.hidden.size; ++i) cells.Blank();
  cprintf("|");
  for (int k = 0; k < layer.target.size; ++k) cells.Signal(layer.target[k]);
  cprintf("|\n");
  cprintf("\n");
}
