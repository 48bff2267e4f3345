// The recurrent network, unrolled in time along a ring of copies.
//
// Each C_RNNLayer is one time-step copy of the whole network: the activations
// of one step, a full set of parameters, and the sensitivities of its hidden
// activations to every hidden-layer parameter. The forward pass of a copy
// writes the hidden state of the next step into the next copy of the ring;
// the copy then hands its parameters on to that copy.
//
// Extents: I inputs (the last one the start flag), H hidden units, O outputs
// (the last one the stop unit). Weight matrices are [source][destination];
// sensitivity members are indexed by the parameter's own indices first and
// the differentiated hidden unit last.
#pragma once

#include <cstddef>

#include "arrays/checked_array.h"

// The activation of every hidden and output unit: 1 / (1 + e^(-5x)).
double sigmoid(double x);

class C_RNNLayer {
 public:
  CVector<double> input;     // [I]  inputs of this step; [I-1] start flag
  CVector<double> hidden;    // [H]  hidden state this copy works from
  CVector<double> output;    // [O]  outputs of this copy's forward pass
  CVector<double> target;    // [O]  desired outputs; [O-1] stop unit
  CVector<double> hidden_bias;   // [H]     bias of hidden unit j
  CMatrix input_hidden;          // [I][H]  input i -> hidden j
  CMatrix hidden_hidden;         // [H][H]  hidden i -> hidden j of the next step
  CVector<double> output_bias;   // [O]     bias of output unit j
  CMatrix input_output;          // [I][O]  input i -> output j
  CMatrix hidden_output;         // [H][O]  hidden i -> output j
  CMatrix bias_history;      // [H][H]     d hidden[j] / d hidden_bias[i]
  CTensor3 input_history;    // [I][H][H]  d hidden[k] / d input_hidden[i][j]
  CTensor3 hidden_history;   // [H][H][H]  d hidden[k] / d hidden_hidden[i][j]

  C_RNNLayer(int inputs, int hiddens, int outputs);
  // Counted: the copy's full size goes to total_allocated. The release is
  // the plain heap's, paired here so that the compiler sees the pair.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* block);

  void Evaluate(CVector<double>& next_hidden);
  void RandomizeWeights(double scale);
  void FillWeights(C_RNNLayer* other);

  // Compact view: one character per value.
  void Display(CVector<double>* next);
  void PrintSignal(double x);
  void PrintWeight(double w);
  // Full view: every value as a signed number.
  void DisplayFull(CVector<double>* next);
  void PrintFloat(double x, int decimals);
  void PrintSpace();
};

class C_RNN {
 public:
  CVector<C_RNNLayer*> n;  // the ring; entry k is the copy at position k
  int index;               // ring position of the current copy

  C_RNN(int ring, int inputs, int hiddens, int outputs);
  ~C_RNN();
  C_RNN(const C_RNN&) = delete;
  C_RNN& operator=(const C_RNN&) = delete;
  static void* operator new(std::size_t bytes);
  static void operator delete(void* block);

  double Evaluate(const CVector<double>& inputs, const CVector<double>& targets);
  void ComputeHistoryTensor();
  void AdjustWeights();
  void Display(bool full);
};
