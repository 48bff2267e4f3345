#include "network/rnn.h"

#include <cmath>

#include "network/kernel_support.h"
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

namespace {

// Forward pass of copy L. D = the next copy's hidden state, never L's own:
//   D[j]        = sigmoid(hidden_bias[j] + sum_i input_hidden[i][j] input[i]
//                                        + sum_i hidden_hidden[i][j] hidden[i])
//   L.output[j] = sigmoid(output_bias[j] + sum_i input_output[i][j] input[i]
//                                        + sum_i hidden_output[i][j] hidden[i])
//   input [I], hidden [H], D [n = min(D.size, H)], output [O];
//   input_hidden [I][H], hidden_hidden [H][H], input_output [I][O],
//   hidden_output [H][O].
// Each sum runs in ascending i, held in its destination after every term;
// the sums of all units of a layer advance together, i by i, along the rows.
// One layer: the n units of d from their biases b, the weights w_in from
// L.input and w_rec from L.hidden, then the activation.
template <class Units>
RTRL_INLINE void layer(Units d, Units b, CMatrix& w_in, CMatrix& w_rec, C_RNNLayer& L, int n) {
  for (int j = 0; j < n; ++j) d[j] = b[j];
  for (int i = 0; i < L.input.size; ++i) {
    const double x = L.input[i];
    auto w = w_in[i].Part(0, n);
    for (int j = 0; j < n; ++j) d[j] = d[j] + w[j] * x;
  }
  for (int i = 0; i < L.hidden.size; ++i) {
    const double x = L.hidden[i];
    auto w = w_rec[i].Part(0, n);
    for (int j = 0; j < n; ++j) d[j] = d[j] + w[j] * x;
  }
  for (int j = 0; j < n; ++j) d[j] = sigmoid(d[j]);
}

RTRL_KERNEL void forward(C_RNNLayer& L, CVector<double>& next_hidden) {
  const int H = L.hidden.size;
  const int O = L.output.size;
  const int n = next_hidden.size < H ? next_hidden.size : H;
  layer(next_hidden.Part(0, n), L.hidden_bias.Part(0, n), L.input_hidden, L.hidden_hidden, L, n);
  layer(L.output.Part(0, O), L.output_bias.Part(0, O), L.input_output, L.hidden_output, L, O);
}

}  // namespace

void C_RNNLayer::Evaluate(CVector<double>& next_hidden) { forward(*this, next_hidden); }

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
