// The copies of the network and their ring: construction, the forward pass,
// the random start, the hand-over of parameters and the training step.
//
// Forward pass of copy L (letters as in network/rnn.h). D = the next copy's
// hidden state, never L's own:
//   D[j]        = sigmoid(hidden_bias[j] + sum_a input_hidden[a][j] input[a]
//                                        + sum_k hidden_hidden[k][j] hidden[k])
//   L.output[u] = sigmoid(output_bias[u] + sum_a input_output[a][u] input[a]
//                                        + sum_k hidden_output[k][u] hidden[k])
//   input [I], hidden [H], D [n = min(D.size, H)], output [O];
//   input_hidden [I][H], hidden_hidden [H][H], input_output [I][O],
//   hidden_output [H][O].
// Each sum runs in ascending a, then ascending k, held in its destination
// after every term; the sums of all units of a layer advance together, source
// by source, along the rows.
#include "network/rnn.h"

#include <cmath>
#include <type_traits>

#include "network/example_sequence.h"
#include "network/kernel_builds.h"
#include "network/kernel_support.h"
#include "network/random_source.h"
#include "network/rtrl.h"

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-5.0 * x)); }

C_RNNLayer::C_RNNLayer(int inputs, int hiddens, int outputs, Sensitivities kept) {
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
  if (kept == Sensitivities::kNone) return;
  bias_history.Resize(hiddens, hiddens);
  input_history.Resize(inputs, hiddens, hiddens);
  hidden_history.Resize(hiddens, hiddens, hiddens);
}

void* C_RNNLayer::operator new(std::size_t bytes) { return operator_new(bytes); }
void C_RNNLayer::operator delete(void* block) { ::operator delete(block); }

namespace {

// s[v] += w[a][first + 4 v ...] x[a] for every source a in ascending order,
// lane by lane: the terms of one group of sources in the sums of a block.
template <int NV, class Sources>
RTRL_INLINE void add_source_terms(lanes4 (&s)[NV], CMatrix::view w, Sources x, int first) {
  w = w.Rows(x.size);
  for (int a = 0; a < x.size; ++a) {
    const double xa = x[a];
    const lanes4 xv = {xa, xa, xa, xa};
    auto wa = w[a].Part(first, 4 * NV);
    for (int v = 0; v < NV; ++v) {
      lanes4 wv;
      load4(wv, wa, 4 * v);
      s[v] = s[v] + wv * xv;
    }
  }
}

// The sums of the 4 NV units of d from first on, held in registers: the
// biases b, then the terms of the sources x_in through w_in, then those of
// x_rec through w_rec, one source at a time, as in the loops below.
template <int NV, class Units, class Sources>
RTRL_INLINE void sum_block(Units d, Units b, CMatrix::view w_in, Sources x_in, CMatrix::view w_rec,
                           Sources x_rec, int first) {
  lanes4 s[NV];
  auto bb = b.Part(first, 4 * NV);
  for (int v = 0; v < NV; ++v) load4(s[v], bb, 4 * v);
  add_source_terms(s, w_in, x_in, first);
  add_source_terms(s, w_rec, x_rec, first);
  auto db = d.Part(first, 4 * NV);
  for (int v = 0; v < NV; ++v) store4(db, 4 * v, s[v]);
}

// One layer: the n units d[j] from their biases b, the weights w_in from
// L.input and w_rec from L.hidden, then the activation. The units go in
// blocks of 16 and of 4 with their sums in registers, the rest with their
// sums held in d. In the AVX-512 build a layer of 128 units or more keeps
// all its sums in d, so that the weights are read row by row from start to
// end, in one stream that the processor's prefetching keeps up with: the
// blocks read each row in short runs, which wait on the cache once the
// weights outgrow it.
template <class Build, class Units>
RTRL_INLINE void layer(Units d, Units b, CMatrix& w_in, CMatrix& w_rec, C_RNNLayer& L, int n) {
  auto x_in = L.input.Part(0, L.input.size);
  auto x_rec = L.hidden.Part(0, L.hidden.size);
  int first = 0;
  const bool streamed = std::is_same<Build, Avx512Build>::value && n >= 128;
  for (; !streamed && first + 16 <= n; first += 16)
    sum_block<4>(d, b, w_in.View(), x_in, w_rec.View(), x_rec, first);
  for (; !streamed && first + 4 <= n; first += 4)
    sum_block<1>(d, b, w_in.View(), x_in, w_rec.View(), x_rec, first);
  if (streamed) {
    for (int j = first; j < n; ++j) d[j] = b[j];
    for (int a = 0; a < L.input.size; ++a) {
      const double x = L.input[a];
      auto w = w_in[a].Part(0, n);
      for (int j = first; j < n; ++j) d[j] = d[j] + w[j] * x;
    }
    for (int k = 0; k < L.hidden.size; ++k) {
      const double x = L.hidden[k];
      auto w = w_rec[k].Part(0, n);
      for (int j = first; j < n; ++j) d[j] = d[j] + w[j] * x;
    }
  } else {
    // The last few units (at most three) one at a time, each sum in a
    // register: held in d, every term would wait on the store of the one
    // before.
    for (int j = first; j < n; ++j) {
      double s = b[j];
      for (int a = 0; a < x_in.size; ++a) s = s + w_in[a][j] * x_in[a];
      for (int k = 0; k < x_rec.size; ++k) s = s + w_rec[k][j] * x_rec[k];
      d[j] = s;
    }
  }
  for (int j = 0; j < n; ++j) d[j] = sigmoid(d[j]);
}

template <class Build>
RTRL_INLINE void forward(C_RNNLayer& L, CVector<double>& next_hidden) {
  const int H = L.hidden.size;
  const int O = L.output.size;
  const int n = next_hidden.size < H ? next_hidden.size : H;
  layer<Build>(next_hidden.Part(0, n), L.hidden_bias.Part(0, n), L.input_hidden, L.hidden_hidden, L,
               n);
  layer<Build>(L.output.Part(0, O), L.output_bias.Part(0, O), L.input_output, L.hidden_output, L,
               O);
}

}  // namespace

RTRL_KERNEL_BUILDS(forward)

void C_RNNLayer::Evaluate(CVector<double>& next_hidden) { Evaluate(next_hidden, loaded_kernels()); }

void C_RNNLayer::Evaluate(CVector<double>& next_hidden, const KernelBuild& kernels) {
  kernels.forward(*this, next_hidden);
}

namespace {
double draw(RandomSource& source, double scale) {
  double u = source.Next() / 2147483647.0;
  return (2.0 * u - 1.0) * scale;
}
}  // namespace

// One draw per parameter, unit by unit: each unit's bias, then all its
// incoming weights, walking the matrices down one column at a time.
void C_RNNLayer::RandomizeWeights(double scale) {
  RandomizeWeights(scale, program_random_source());
}

void C_RNNLayer::RandomizeWeights(double scale, RandomSource& source) {
  const int I = input.size;
  const int H = hidden.size;
  const int O = output.size;
  for (int j = 0; j < H; ++j) {
    hidden_bias[j] = draw(source, scale);
    for (int a = 0; a < I; ++a) input_hidden[a][j] = draw(source, scale);
    for (int k = 0; k < H; ++k) hidden_hidden[k][j] = draw(source, scale);
  }
  for (int u = 0; u < O; ++u) {
    output_bias[u] = draw(source, scale);
    for (int a = 0; a < I; ++a) input_output[a][u] = draw(source, scale);
    for (int k = 0; k < H; ++k) hidden_output[k][u] = draw(source, scale);
  }
}

namespace {
// The hand-over, built as a kernel so that the copies run in vector
// registers of the processor's width.
template <class Build>
RTRL_INLINE void hand_over(C_RNNLayer& to, C_RNNLayer& from) {
  to.output_bias.Fill(from.output_bias);
  to.input_output.Fill(from.input_output);
  to.hidden_output.Fill(from.hidden_output);
  to.hidden_bias.Fill(from.hidden_bias);
  to.input_hidden.Fill(from.input_hidden);
  to.hidden_hidden.Fill(from.hidden_hidden);
}
}  // namespace

RTRL_KERNEL_BUILDS(hand_over)

void C_RNNLayer::FillWeights(C_RNNLayer* other) { FillWeights(other, loaded_kernels()); }

void C_RNNLayer::FillWeights(C_RNNLayer* other, const KernelBuild& kernels) {
  kernels.hand_over(*this, *other);
}

C_RNN::C_RNN(int ring, int inputs, int hiddens, int outputs)
    : C_RNN(ring, inputs, hiddens, outputs, program_random_source()) {}

C_RNN::C_RNN(int ring, int inputs, int hiddens, int outputs, RandomSource& source,
             Sensitivities kept) {
  if (ring <= 1) ring = 2;
  n.Resize(ring);
  for (int r = 0; r < ring; ++r) n[r] = new C_RNNLayer(inputs + 1, hiddens, outputs + 1, kept);
  index = 0;
  n[0]->RandomizeWeights(0.1, source);
}

C_RNN::~C_RNN() {
  for (int r = 0; r < n.size; ++r) delete n[r];
}

void* C_RNN::operator new(std::size_t bytes) { return operator_new(bytes); }
void C_RNN::operator delete(void* block) { ::operator delete(block); }

double C_RNN::Evaluate(const CVector<double>& inputs, const CVector<double>& targets) {
  return Evaluate(inputs, targets, loaded_kernels());
}

double C_RNN::Evaluate(const CVector<double>& inputs, const CVector<double>& targets,
                       const KernelBuild& kernels) {
  // The program's rule, rtrl at rate 1: the recursion of every step, the
  // adjustment into the copy after the fifth.
  RtrlRule rule;
  return train_example(*this, rule, inputs, targets, kernels);
}
