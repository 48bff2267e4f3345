#include "network/rnn.h"

#include <cmath>

#include "network/random_source.h"

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-5.0 * x)); }

C_RNNLayer::C_RNNLayer(int inputs, int hiddens, int outputs) {
  input.Resize(inputs);
  hidden.Resize(hiddens);
  output.Resize(outputs);
  target.Resize(outputs);
  hidden_bias.Resize(hiddens);
  input_hidden.Resize(inputs, hiddens);
  hidden_hidden.Resize(hiddens, hiddens);
  output_bias.Resize(outputs);
  input_output.Resize(inputs, outputs);
  hidden_output.Resize(hiddens, outputs);
  bias_history.Resize(hiddens, hiddens);
  input_history.Resize(inputs, hiddens, hiddens);
  hidden_history.Resize(hiddens, hiddens, hiddens);
}

void* C_RNNLayer::operator new(std::size_t bytes) { return operator_new(bytes); }
void C_RNNLayer::operator delete(void* block) { ::operator delete(block); }

// Forward pass. D = next_hidden, the next copy's hidden state:
//   D[j]      = sigmoid(hidden_bias[j] + sum_i input_hidden[i][j] input[i]
//                                      + sum_i hidden_hidden[i][j] hidden[i])
//   output[j] = sigmoid(output_bias[j] + sum_i input_output[i][j] input[i]
//                                      + sum_i hidden_output[i][j] hidden[i])
// Each sum runs in ascending i, held in its destination after every term.
void C_RNNLayer::Evaluate(CVector<double>& next_hidden) {
  CVector<double>& D = next_hidden;
  const int I = input.size;
  const int H = hidden.size;
  const int O = output.size;
  for (int j = 0; j < D.size && j < H; ++j) {
    D[j] = hidden_bias[j];
    for (int i = 0; i < I; ++i) D[j] = D[j] + input_hidden[i][j] * input[i];
    for (int i = 0; i < H; ++i) D[j] = D[j] + hidden_hidden[i][j] * hidden[i];
    D[j] = sigmoid(D[j]);
  }
  for (int j = 0; j < O; ++j) {
    output[j] = output_bias[j];
    for (int i = 0; i < I; ++i) output[j] = output[j] + input_output[i][j] * input[i];
    for (int i = 0; i < H; ++i) output[j] = output[j] + hidden_output[i][j] * hidden[i];
    output[j] = sigmoid(output[j]);
  }
}

namespace {
double draw(double scale) {
  double u = next_random() / 2147483647.0;
  return (2.0 * u - 1.0) * scale;
}
}  // namespace

// One draw per parameter, unit by unit: each unit's bias, then all its
// incoming weights, walking the matrices down one column at a time.
void C_RNNLayer::RandomizeWeights(double scale) {
  const int I = input.size;
  const int H = hidden.size;
  const int O = output.size;
  for (int j = 0; j < H; ++j) {
    hidden_bias[j] = draw(scale);
    for (int i = 0; i < I; ++i) input_hidden[i][j] = draw(scale);
    for (int i = 0; i < H; ++i) hidden_hidden[i][j] = draw(scale);
  }
  for (int j = 0; j < O; ++j) {
    output_bias[j] = draw(scale);
    for (int i = 0; i < I; ++i) input_output[i][j] = draw(scale);
    for (int i = 0; i < H; ++i) hidden_output[i][j] = draw(scale);
  }
}

void C_RNNLayer::FillWeights(C_RNNLayer* other) {
  output_bias.Fill(other->output_bias);
  input_output.Fill(other->input_output);
  hidden_output.Fill(other->hidden_output);
  hidden_bias.Fill(other->hidden_bias);
  input_hidden.Fill(other->input_hidden);
  hidden_hidden.Fill(other->hidden_hidden);
}

C_RNN::C_RNN(int ring, int inputs, int hiddens, int outputs) {
  if (ring <= 1) ring = 2;
  n.Resize(ring);
  for (int k = 0; k < ring; ++k) n[k] = new C_RNNLayer(inputs + 1, hiddens, outputs + 1);
  index = 0;
  n[0]->RandomizeWeights(0.1);
}

C_RNN::~C_RNN() {
  for (int k = 0; k < n.size; ++k) delete n[k];
}

void* C_RNN::operator new(std::size_t bytes) { return operator_new(bytes); }
void C_RNN::operator delete(void* block) { ::operator delete(block); }

// The training step: five time steps on one example, then one adjustment.
double C_RNN::Evaluate(const CVector<double>& inputs, const CVector<double>& targets) {
  RTRL_CHECK(index >= 0 && index < n.size);
  const int R = n.size;
  const int start_flag = n[0]->input.size - 1;
  const int stop_unit = n[0]->target.size - 1;

  C_RNNLayer* current = n[index];
  for (int t = 0; t < 5; ++t) {
    C_RNNLayer* next = n[(index + 1) % R];
    current->input.Fill(inputs);
    current->input[start_flag] = t == 0 ? 0.9 : 0.1;
    // The recursion comes before the forward pass: in a ring of two the copy
    // before this one is also the next one, and the forward pass is about to
    // overwrite its hidden state, which the recursion still needs as the
    // activations that produced this copy's hidden state.
    ComputeHistoryTensor();
    current->Evaluate(next->hidden);
    next->FillWeights(current);
    if (t < 4) {
      index = (index + 1) % R;
      current = next;
    }
  }

  current->target.Fill(targets);
  double error = 0.0;
  for (int j = 0; j < current->output.size - 1; ++j) {
    double d = current->target[j] - current->output[j];
    error = error + (0.5 * d) * d;
  }
  current->target[stop_unit] = 0.1;
  double d = 0.1 - current->output[stop_unit];
  error = error + (0.5 * d) * d;

  AdjustWeights();
  index = (index + 1) % R;
  return error;
}
