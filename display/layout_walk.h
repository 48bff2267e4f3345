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
//
// Letters as in network/rnn.h: rows a (inputs) and k (hidden units) are
// sources; columns j (hidden units) and u (outputs) are destinations.
#pragma once

#include "console/console.h"
#include "network/rnn.h"

// next: the next hidden activations, at least layer.hidden.size of them, or
// null for a row of blank cells. Its elements are read without an index test.
template <class Cells>
void walk_layout(C_RNNLayer& layer, CVector<double>* next, Cells& cells) {
  gotoxy(1, 1);

  cells.Blank();
  cprintf("|");
  for (int j = 0; j < layer.hidden_bias.size; ++j) cells.Weight(layer.hidden_bias[j]);
  cprintf("|");
  for (int u = 0; u < layer.output_bias.size; ++u) cells.Weight(layer.output_bias[u]);
  cprintf("|\n");
  cprintf("\n");

  for (int a = 0; a < layer.input.size; ++a) {
    cells.Signal(layer.input[a]);
    cprintf("|");
    for (int j = 0; j < layer.input_hidden.size2; ++j) cells.Weight(layer.input_hidden[a][j]);
    cprintf("|");
    for (int u = 0; u < layer.input_output.size2; ++u) cells.Weight(layer.input_output[a][u]);
    cprintf("|\n");
  }
  cprintf("\n");

  for (int k = 0; k < layer.hidden.size; ++k) {
    cells.Signal(layer.hidden[k]);
    cprintf("|");
    for (int j = 0; j < layer.hidden_hidden.size2; ++j) cells.Weight(layer.hidden_hidden[k][j]);
    cprintf("|");
    for (int u = 0; u < layer.hidden_output.size2; ++u) cells.Weight(layer.hidden_output[k][u]);
    cprintf("|\n");
  }
  cprintf("\n");

  cells.Blank();
  cprintf("|");
  for (int j = 0; j < layer.hidden.size; ++j) {
    if (next != nullptr) {
      cells.Signal(next->v[j]);
    } else {
      cells.Blank();
    }
  }
  cprintf("|");
  for (int u = 0; u < layer.output.size; ++u) cells.Signal(layer.output[u]);
  cprintf("|\n");
  cprintf("\n");

  cells.Blank();
  cprintf("|");
  for (int j = 0; j < layer.hidden.size; ++j) cells.Blank();
  cprintf("|");
  for (int u = 0; u < layer.target.size; ++u) cells.Signal(layer.target[u]);
  cprintf("|\n");
  cprintf("\n");
}
