// The sequence of one training example, written once for every learning
// rule (letters as in network/rnn.h):
//
//   for t = 0 ... 4, with C the current copy and N the one after it:
//     C.input = the example's inputs, C.input[I-1] = 0.9 at t = 0, else 0.1
//     rule.Step(net, t, kernels) the rule's sensitivity work of this step
//     forward pass of C into N.hidden, C.parameters -> N (the hand-over,
//     when N does not already hold them: for t < R - 1 alone)
//     the ring advances to N, except after t = 4
//   C.target = the example's targets, C.target[O-1] = 0.1 (the stop unit)
//   error = sum_u (0.5 (C.target[u] - C.output[u])) (C.target[u] - C.output[u])
//   rule.Adjust(net, kernels)    one descent step into the copy after C
//   the ring advances past C
//
// A rule is any class with
//   void Step(C_RNN& net, int t, const KernelBuild& kernels);
//       net.index is the copy of step t, whose inputs are set and whose
//       forward pass comes next: in a ring of two the copy before it is also
//       the next one, whose hidden state that pass overwrites
//   void Adjust(C_RNN& net, const KernelBuild& kernels);
//       net.index is the copy of the fifth step, its targets set; the step
//       goes into the copy after it
// where kernels is the build that the whole example runs, so that a rule's
// own kernels run the same build as the forward passes and hand-overs.
// The network's classes have no virtual operations: each rule is its own
// build of this template, its calls folded in.
#pragma once

#include "network/kernel_builds.h"
#include "network/rnn.h"

// Every kernel of the example, the rule's own with the forward passes and
// hand-overs, runs the build of the kernels given, or the loaded one
// (network/kernel_builds.h).
template <class Rule>
double train_example(C_RNN& net, Rule& rule, const CVector<double>& inputs,
                     const CVector<double>& targets, const KernelBuild& kernels) {
  RTRL_CHECK(net.index >= 0 && net.index < net.n.size);
  const int R = net.n.size;
  const int start_flag = net.n[0]->input.size - 1;
  const int stop_unit = net.n[0]->target.size - 1;

  C_RNNLayer* current = net.n[net.index];
  for (int t = 0; t < 5; ++t) {
    C_RNNLayer* next = net.n[(net.index + 1) % R];
    current->input.Fill(inputs);
    current->input[start_flag] = t == 0 ? 0.9 : 0.1;
    rule.Step(net, t, kernels);
    current->Evaluate(next->hidden, kernels);
    // Only the first R - 1 hand-overs copy anything. The copy that starts
    // the example, c, holds the network's parameters, and nothing changes a
    // parameter within an example (a rule's Step writes its own state or
    // the sensitivities; the descent step comes after the fifth step). The
    // hand-overs of steps 0 ... t-1 gave c+1 ... c+t those same values, so
    // that of step t, into c+t+1 mod R, finds them already there from
    // t = R - 1 on (c itself, then c+1, ...): four of the five are skipped
    // in the ring of two, three in a ring of three, none from six on.
    if (t + 1 < R) next->FillWeights(current, kernels);
    if (t < 4) {
      net.index = (net.index + 1) % R;
      current = next;
    }
  }

  current->target.Fill(targets);
  double error = 0.0;
  for (int u = 0; u < current->output.size - 1; ++u) {
    double d = current->target[u] - current->output[u];
    error = error + (0.5 * d) * d;
  }
  current->target[stop_unit] = 0.1;
  double d = 0.1 - current->output[stop_unit];
  error = error + (0.5 * d) * d;

  rule.Adjust(net, kernels);
  net.index = (net.index + 1) % R;
  return error;
}

template <class Rule>
double train_example(C_RNN& net, Rule& rule, const CVector<double>& inputs,
                     const CVector<double>& targets) {
  return train_example(net, rule, inputs, targets, loaded_kernels());
}
