// Compact view: one time-step copy drawn with one character per value.
//
// Rows belong to sources, columns to destinations (weight matrices are
// [source][destination]). Every weight and bias shows its sign, every
// activation a shade, a blank cell is one blank. The rows are those of the
// layout walk (layout_walk.h); for the program's network the picture takes
// rows 1 to 33, 25 columns wide.
#include "console/console.h"
#include "display/layout_walk.h"
#include "network/rnn.h"

namespace {

struct CompactCells {
  C_RNNLayer& layer;
  void Signal(double x) { layer.PrintSignal(x); }
  void Weight(double w) { layer.PrintWeight(w); }
  void Blank() { cprintf(" "); }
};

}  // namespace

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
  CompactCells cells{*this};
  walk_layout(*this, next, cells);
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
