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
//
// The letters of every kernel (network/rnn.cpp, network/sensitivity.cpp,
// network/adjustment.cpp, testing/reference_rnn.cpp) and of the views:
//   a  an input unit, the source of an input weight             0 ... I-1
//   b  a hidden unit, the source of a hidden-to-hidden parameter 0 ... H-1
//   i  the hidden unit that a hidden-layer parameter leads into  0 ... H-1
//   j  the hidden unit computed: a destination of the forward
//      pass, the last index of a sensitivity being written       0 ... H-1
//   k  the hidden unit summed over: a source of the forward pass,
//      the last index of a sensitivity read in a sum             0 ... H-1
//   u  an output unit                                           0 ... O-1
// and of the ring (network/adjustment.cpp, network/example_sequence.h):
//   R  the copies in the ring, n[0] ... n[R-1]
//   g  a copy that contributes to the adjustment, from index (the
//      fifth step's) back, newest first                         0 ... R-1
//   h  the copy after index, which the adjustment writes (D)    0 ... R-1
#pragma once

#include <cstddef>

#include "arrays/checked_array.h"

class RandomSource;
struct KernelBuild;

// Whether a copy keeps the full sensitivities (bias_history, input_history,
// hidden_history) that the program's rule carries, or none: a rule that
// keeps its own, smaller state needs none of them, and the three members
// stay empty.
enum class Sensitivities { kFull, kNone };

// The activation of every hidden and output unit: 1 / (1 + e^(-5x)).
double sigmoid(double x);

class C_RNNLayer {
 public:
  CVector<double> input;        // [I]        inputs of this step; [I-1] start flag
  CVector<double> hidden;       // [H]        hidden state this copy works from
  CVector<double> output;       // [O]        outputs of this copy's forward pass
  CVector<double> target;       // [O]        desired outputs; [O-1] stop unit
  CVector<double> hidden_bias;  // [H]        [i]: bias of hidden unit i
  CMatrix input_hidden;         // [I][H]     [a][i]: input a -> hidden i
  CMatrix hidden_hidden;        // [H][H]     [b][i]: hidden b -> hidden i of the next step
  CVector<double> output_bias;  // [O]        [u]: bias of output unit u
  CMatrix input_output;         // [I][O]     [a][u]: input a -> output u
  CMatrix hidden_output;        // [H][O]     [k][u]: hidden k -> output u
  CMatrix bias_history;         // [H][H]     [i][j]: d hidden[j] / d hidden_bias[i]
  CTensor3 input_history;       // [I][H][H]  [a][i][j]: d hidden[j] / d input_hidden[a][i]
  CTensor3 hidden_history;      // [H][H][H]  [b][i][j]: d hidden[j] / d hidden_hidden[b][i]

  C_RNNLayer(int inputs, int hiddens, int outputs, Sensitivities kept = Sensitivities::kFull);
  // Counted: the copy's full size goes to total_allocated. The release is
  // the plain heap's, paired here so that the compiler sees the pair.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* block);

  // Forward pass: this copy's outputs and the next hidden state (network/rnn.cpp).
  // Each kernel runs the loaded build (network/kernel_builds.h), or the one given.
  void Evaluate(CVector<double>& next_hidden);
  void Evaluate(CVector<double>& next_hidden, const KernelBuild& kernels);
  // One uniform draw in [-scale, scale] per parameter, unit by unit (network/rnn.cpp).
  // From the program's random source, or from the source given.
  void RandomizeWeights(double scale);
  void RandomizeWeights(double scale, RandomSource& source);
  // Copies the other copy's parameters into this one (network/rnn.cpp).
  void FillWeights(C_RNNLayer* other);
  void FillWeights(C_RNNLayer* other, const KernelBuild& kernels);

  // Compact view, one character per value (display/compact_view.cpp).
  void Display(CVector<double>* next);
  // An activation as a shade (display/compact_view.cpp).
  void PrintSignal(double x);
  // A weight as its sign (display/compact_view.cpp).
  void PrintWeight(double w);
  // Full view, every value as a signed number (display/full_view.cpp).
  void DisplayFull(CVector<double>* next);
  // A signed number with the given decimals (display/full_view.cpp).
  void PrintFloat(double x, int decimals);
  // A blank cell of the full view (display/full_view.cpp).
  void PrintSpace();
};

class C_RNN {
 public:
  CVector<C_RNNLayer*> n;  // the ring; entry r is the copy at position r
  int index;               // ring position of the current copy

  // The initial weights are drawn from source, or from the program's
  // random source when none is given.
  C_RNN(int ring, int inputs, int hiddens, int outputs);
  C_RNN(int ring, int inputs, int hiddens, int outputs, RandomSource& source,
        Sensitivities kept = Sensitivities::kFull);
  ~C_RNN();
  C_RNN(const C_RNN&) = delete;
  C_RNN& operator=(const C_RNN&) = delete;
  static void* operator new(std::size_t bytes);
  static void operator delete(void* block);

  // Training step of the program's rule: five time steps, one adjustment;
  // the error (network/rnn.cpp, the sequence in network/example_sequence.h).
  // Each kernel runs the loaded build (network/kernel_builds.h), or the one given.
  double Evaluate(const CVector<double>& inputs, const CVector<double>& targets);
  double Evaluate(const CVector<double>& inputs, const CVector<double>& targets,
                  const KernelBuild& kernels);
  // Sensitivity recursion of the copy at index (network/sensitivity.cpp).
  // It and the adjustment share their work with the calling thread's team
  // of threads, if it has one (network/thread_team.h): the same bits.
  void ComputeHistoryTensor();
  void ComputeHistoryTensor(const KernelBuild& kernels);
  // Weight adjustment into the copy after index (network/adjustment.cpp).
  void AdjustWeights();
  void AdjustWeights(const KernelBuild& kernels);
  // Draws the copy before index, compact or full (display/compact_view.cpp).
  void Display(bool full);
};
