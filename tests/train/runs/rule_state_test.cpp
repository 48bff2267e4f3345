// What a learning rule carries from example to example, through the walk
// of a checkpoint's fields (train/runs/checkpoint_fields.h) and the bytes
// of the file: bptt's window of more than one example saved after some
// examples, read into a fresh rule of a network put back alike, trains on
// as one go does, to the bit; its counts out of their bounds and a window
// of another length are refused, each with its line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "network/bptt.h"
#include "network/example_sequence.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "train/files/checkpoint_file.h"
#include "train/runs/checkpoint_fields.h"

namespace {

constexpr double kRate = 0.5;

// The rule's state as the section "rule" of a checkpoint, written into the
// bytes of a file and read back from them.
Checkpoint saved_state(BpttRule& rule, int hidden) {
  Checkpoint written;
  // A copy of the network: its inputs and outputs with the start flag and
  // the stop unit.
  written.extents = {2, kInputs + 1, static_cast<std::uint32_t>(hidden), kOutputs + 1};
  CFieldWriter writer(&written);
  writer.Section("rule");
  rule.ForEachState([&](const char* name, auto& member) { writer.Member(name, member); });
  Checkpoint read;
  EXPECT_EQ(decode_checkpoint(encode_checkpoint(written), &read), "");
  return read;
}

// The section "rule" into the rule; empty, or the reader's line.
std::string read_state(const Checkpoint& checkpoint, BpttRule& rule) {
  CFieldReader reader(checkpoint, std::string());
  reader.Section("rule");
  rule.ForEachState([&](const char* name, auto& member) { reader.Member(name, member); });
  if (reader.error.empty()) reader.Commit();
  return reader.error;
}

// Every value of every copy of a network, member after member, and the
// ring's position, as their bits.
std::vector<std::uint64_t> network_bits(C_RNN& net) {
  std::vector<std::uint64_t> bits{static_cast<std::uint64_t>(net.index)};
  auto add = [&](auto& member) {
    for (double x : values_of(member)) {
      std::uint64_t b;
      std::memcpy(&b, &x, sizeof b);
      bits.push_back(b);
    }
  };
  for (int r = 0; r < net.n.size; ++r) {
    C_RNNLayer& c = *net.n[r];
    add(c.input);
    add(c.hidden);
    add(c.output);
    add(c.target);
    add(c.hidden_bias);
    add(c.input_hidden);
    add(c.hidden_hidden);
    add(c.output_bias);
    add(c.input_output);
    add(c.hidden_output);
  }
  return bits;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The network and the rule trained on count more examples of the stream.
struct Training {
  RandomSource weights;
  C_RNN net;
  BpttRule rule;
  Training(int hidden, int truncation)
      : weights(17),
        net(2, kInputs, hidden, kOutputs, weights, Sensitivities::kNone),
        rule(net, kRate, Truncation{truncation}) {}
};

struct ResumeCase {
  int hidden;
  int truncation;
  int saved_at;  // examples before the save
};

void PrintTo(const ResumeCase& c, std::ostream* os) {
  *os << c.hidden << " hidden units, a window of " << c.truncation << ", saved after "
      << c.saved_at;
}

class BpttWindowState : public ::testing::TestWithParam<ResumeCase> {};

// One training in one go, and one whose rule's window is saved after
// saved_at examples and read into a fresh rule, which then trains the same
// network on: the next 30 examples give the same errors and the same bits
// in every member of every copy, and the rule saves the same state at the
// end. The resumed rule reads a window that is not yet full, one full, and
// one that has wrapped round its slots; a fresh rule that reads nothing
// trains otherwise, so the window is what the resumed one needed.
TEST_P(BpttWindowState, ResumedTrainsAsOneGo) {
  const ResumeCase c = GetParam();
  Training one_go(c.hidden, c.truncation), saved(c.hidden, c.truncation),
      unread(c.hidden, c.truncation);
  RandomSource streams[3] = {RandomSource(23), RandomSource(23), RandomSource(23)};
  Training* trainings[3] = {&one_go, &saved, &unread};
  CVector<double> input(kInputs), target(kOutputs);
  for (int e = 0; e < c.saved_at; ++e) {
    for (int t = 0; t < 3; ++t) {
      make_example(streams[t], input, target);
      train_example(trainings[t]->net, trainings[t]->rule, input, target);
    }
  }
  BpttRule resumed(saved.net, kRate, Truncation{c.truncation});
  ASSERT_EQ(read_state(saved_state(saved.rule, c.hidden), resumed), "");
  BpttRule fresh(unread.net, kRate, Truncation{c.truncation});
  bool fresh_differs = false;
  for (int e = 0; e < 30; ++e) {
    SCOPED_TRACE(::testing::Message() << "example " << c.saved_at + e);
    make_example(streams[0], input, target);
    const double want = train_example(one_go.net, one_go.rule, input, target);
    make_example(streams[1], input, target);
    const double got = train_example(saved.net, resumed, input, target);
    ASSERT_TRUE(same_bits(got, want)) << got << " against " << want;
    ASSERT_TRUE(network_bits(saved.net) == network_bits(one_go.net));
    make_example(streams[2], input, target);
    const double other = train_example(unread.net, fresh, input, target);
    fresh_differs = fresh_differs || !same_bits(other, want);
  }
  EXPECT_TRUE(fresh_differs);
  EXPECT_EQ(encode_checkpoint(saved_state(resumed, c.hidden)),
            encode_checkpoint(saved_state(one_go.rule, c.hidden)));
}

INSTANTIATE_TEST_SUITE_P(Windows, BpttWindowState,
                         ::testing::Values(ResumeCase{16, 4, 2}, ResumeCase{16, 4, 4},
                                           ResumeCase{16, 4, 11}, ResumeCase{5, 9, 40}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) {
                           const ResumeCase& c = info.param;
                           return "h" + std::to_string(c.hidden) + "_k" +
                                  std::to_string(c.truncation) + "_at" + std::to_string(c.saved_at);
                         });

// The window's fields, in the order of the walk; at a truncation of 1 the
// rule lists none, so that its checkpoint's rule section is empty, as
// before there was a window.
TEST(BpttWindowFields, ListedFromTwoExamplesOn) {
  RandomSource source(3);
  C_RNN net(2, kInputs, 6, kOutputs, source, Sensitivities::kNone);
  BpttRule one(net, kRate, Truncation{1}), three(net, kRate, Truncation{3});
  const Checkpoint none = saved_state(one, 6), window = saved_state(three, 6);
  ASSERT_EQ(none.sections.size(), 1u);
  EXPECT_TRUE(none.sections[0].fields.empty());
  ASSERT_EQ(window.sections.size(), 1u);
  const struct {
    const char* name;
    FieldType type;
    std::vector<std::uint32_t> extents;
  } fields[] = {{"window_inputs", FieldType::kDouble, {15, kInputs + 1}},
                {"window_states", FieldType::kDouble, {15, 6}},
                {"window_weights", FieldType::kDouble, {18, 6}},
                {"window_examples", FieldType::kInteger, {}},
                {"window_next", FieldType::kInteger, {}}};
  ASSERT_EQ(window.sections[0].fields.size(), std::size(fields));
  for (size_t f = 0; f < std::size(fields); ++f) {
    const CheckpointField& got = window.sections[0].fields[f];
    EXPECT_EQ(got.name, fields[f].name);
    EXPECT_EQ(got.type, fields[f].type) << fields[f].name;
    EXPECT_EQ(got.extents, fields[f].extents) << fields[f].name;
  }
}

// A count out of its bounds, or a window saved at another truncation, is
// refused with the line of the first field that does not fit, and the
// rule's window is left as it was.
TEST(BpttWindowFields, OutOfBoundsOrAnotherLengthRefused) {
  RandomSource source(3), stream(5);
  C_RNN net(2, kInputs, 6, kOutputs, source, Sensitivities::kNone);
  BpttRule rule(net, kRate, Truncation{3});
  CVector<double> input(kInputs), target(kOutputs);
  for (int e = 0; e < 4; ++e) {
    make_example(stream, input, target);
    train_example(net, rule, input, target);
  }
  const Checkpoint saved = saved_state(rule, 6);
  const struct {
    const char* field;
    std::int64_t value;
    const char* line;
  } cases[] = {
      {"window_examples", 4, "field 'window_examples' of section 'rule' is 4 (0 to 3)"},
      {"window_examples", -1, "field 'window_examples' of section 'rule' is -1 (0 to 3)"},
      {"window_next", 3, "field 'window_next' of section 'rule' is 3 (0 to 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Checkpoint bad = saved;
    for (CheckpointField& f : bad.sections[0].fields)
      if (f.name == c.field) f.integers[0] = c.value;
    RandomSource other_source(4);
    C_RNN other(2, kInputs, 6, kOutputs, other_source, Sensitivities::kNone);
    BpttRule fresh(other, kRate, Truncation{3});
    EXPECT_EQ(read_state(bad, fresh), c.line);
    // Nothing was put in: the fresh rule saves a window of zeros.
    const Checkpoint after = saved_state(fresh, 6);
    for (const CheckpointField& f : after.sections[0].fields) {
      for (double x : f.doubles) EXPECT_EQ(x, 0.0) << f.name;
      for (std::int64_t x : f.integers) EXPECT_EQ(x, 0) << f.name;
    }
  }
  BpttRule longer(net, kRate, Truncation{4});
  EXPECT_EQ(read_state(saved, longer),
            "the extents do not fit: field 'window_inputs' of section 'rule' is 15 x 9, not "
            "20 x 9");
}

}  // namespace
