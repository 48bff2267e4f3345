// The compact and the full network view, rendered into a string and compared
// line by line with text written out by hand.
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "network/rnn.h"
#include "testing/console_capture.h"

namespace {

// A NaN compares false with everything, so it takes whichever branch a comparison leaves over: the
// compact view is expected to draw it as a full block among the shades and as "+" among the signs.
// Negating it flips only the sign bit; both forms are expected to print as "-NaN".
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kNegativeNaN = -std::numeric_limits<double>::quiet_NaN();

// The four code page 437 characters as the console shows them.
const std::string L = "\xE2\x96\x91";  // 176 light shade
const std::string M = "\xE2\x96\x92";  // 177 medium shade
const std::string D = "\xE2\x96\x93";  // 178 dark shade
const std::string F = "\xE2\x96\x88";  // 219 full block

// What gotoxy(1, 1) sends to the console.
std::string HomeSequence() {
  // Captured from gotoxy itself, so the view tests compare against the sequence the console really
  // sends and hold no second copy of its spelling.
  return Captured([] { gotoxy(1, 1); });
}

// Runs draw with the console captured; checks that the output starts with the
// cursor move to the top-left corner and ends with "\n", and returns the
// lines after the cursor move, without their "\n".
template <class Draw>
std::vector<std::string> RenderLines(Draw draw) {
  // Failures here are recorded with EXPECT_ and ADD_FAILURE, since the fatal ASSERT_ macros cannot
  // be used in a function that returns a value. The caller still gets a vector, empty if the
  // cursor move is missing, and compares it in turn.
  std::string text = Captured(draw);

  std::vector<std::string> lines;
  const std::string home = HomeSequence();
  EXPECT_FALSE(home.empty());
  EXPECT_EQ(home[0], '\x1b') << "gotoxy(1, 1) sends an escape sequence";
  if (text.compare(0, home.size(), home) != 0) {
    ADD_FAILURE() << "the view does not start with gotoxy(1, 1); it starts with \""
                  << text.substr(0, 16) << "\"";
    return lines;
  }
  text.erase(0, home.size());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the view ends with a line end";
  std::size_t start = 0;
  // Splits so that the final "\n" adds no extra entry while two in a row give an empty one:
  // "a\n\n" becomes "a" and "". The blank rows that end each block of a view therefore appear as
  // "" in the expected lists.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A tail without its "\n" is kept as a last line; start then becomes size + 1, which ends the
    // loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  EXPECT_EQ(actual.size(), expected.size()) << "number of lines";
  for (std::size_t x = 0; x < actual.size() || x < expected.size(); ++x) {
    const std::string a = x < actual.size() ? actual[x] : "<missing>";
    const std::string e = x < expected.size() ? expected[x] : "<none>";
    EXPECT_EQ(a, e) << "line " << x + 1 << "\n  expected: \"" << e << "\"\n  actual:   \"" << a
                    << "\"";
  }
}

// A line split into columns: each UTF-8 glyph is one column.
std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns;
  // The lead byte gives the length of the glyph: the shades start with 0xE2, so they take 3 bytes,
  // and plain ASCII takes 1. A light shade followed by "|" is 4 bytes but 2 columns. Each step
  // lands on the next lead byte, so continuation bytes are not examined as long as the line is
  // valid UTF-8.
  for (std::size_t x = 0; x < line.size();) {
    std::size_t length = 1;
    unsigned char lead = static_cast<unsigned char>(line[x]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    columns.push_back(line.substr(x, length));
    x += length;
  }
  return columns;
}

// The 1-based columns of line that hold "|".
std::vector<int> SeparatorColumns(const std::string& line) {
  std::vector<int> found;
  std::vector<std::string> columns = Columns(line);
  for (std::size_t x = 0; x < columns.size(); ++x) {
    // Matching whole columns, not bytes, keeps positions right behind a shade: in a row that
    // starts with a shade, the first "|" is at byte 3 but is reported as column 2.
    if (columns[x] == "|") found.push_back(static_cast<int>(x) + 1);
  }
  return found;
}

// A layer of 2 inputs, 3 hidden units and 2 outputs whose values reach every
// threshold of the shades and of the signs:
//   shades: exactly 0.2 and 0.4 and 0.6 and 0.8, 0.1, 0.9, 0.39, 0.7999,
//           a negative value and a value that is not a number;
//   signs:  0, negative zero, tiny values of both signs, NaN of both signs.
// Two values of 10 or more widen their cells in the full view.
struct SmallLayer {
  // Owned by the struct and deleted in its destructor, so a SmallLayer must not be copied; each
  // test makes its own.
  C_RNNLayer* layer = new C_RNNLayer(2, 3, 2);
  CVector<double> next{3};

  SmallLayer() {
    C_RNNLayer& l = *layer;
    // The expected pictures fix the shade ranges, lower bound included: below 0.2 blank, from 0.2
    // light, from 0.4 medium, from 0.6 dark, from 0.8 full. So 0.39 is still light and 0.7999
    // still dark, while exactly 0.2 and 0.8 already belong to the next shade up.
    l.input[0] = 0.2;
    l.input[1] = 0.1;
    l.hidden[0] = 0.8;
    l.hidden[1] = kNaN;
    l.hidden[2] = 0.5;
    l.output[0] = 0.9;
    l.output[1] = 0.7999;
    l.target[0] = 0.1;
    l.target[1] = 0.39;
    // Kept apart from the layer because the caller passes the next activations to the view. 0.4
    // and 0.6 sit exactly on a threshold, and -1.0 falls below the lowest one and is drawn blank.
    next[0] = 0.4;
    next[1] = 0.6;
    next[2] = -1.0;

    l.hidden_bias[0] = 0.0;
    l.hidden_bias[1] = -0.0;
    l.hidden_bias[2] = kNaN;
    l.output_bias[0] = -12.5;
    l.output_bias[1] = 0.3;
    // Only a value below zero gets "-". So -1e-300 shows as "-" in the compact view and "-0.00" in
    // the full one, while -0.0 shows as "+" and " 0.00".
    const double input_hidden[2][3] = {{-1e-300, 1e-300, -0.0}, {kNegativeNaN, 0.05, -2.0}};
    const double input_output[2][2] = {{0.1, -0.1}, {-5.0, 123.456}};
    const double hidden_hidden[3][3] = {{-0.01, -0.02, -0.03}, {0.01, 0.0, -0.0}, {1.0, -1.0, 1.0}};
    const double hidden_output[3][2] = {{0.0, -7.0}, {-0.04, 0.04}, {kNaN, kNegativeNaN}};
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 3; ++j) l.input_hidden[i][j] = input_hidden[i][j];
      for (int k = 0; k < 2; ++k) l.input_output[i][k] = input_output[i][k];
    }
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) l.hidden_hidden[i][j] = hidden_hidden[i][j];
      for (int k = 0; k < 2; ++k) l.hidden_output[i][k] = hidden_output[i][k];
    }
  }
  ~SmallLayer() { delete layer; }
};

// Each view of the small layer, with the next copy's activations and
// without: only the row of the last step's activations differs.
TEST(SmallLayerViews, EachViewWithAndWithoutNextActivations) {
  struct Case {
    const char* name;
    bool full;
    bool with_next;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"compact, next activations",
       false,
       true,
       {
           " |+++|-+|",
           "",
           L + "|-++|+-|",
           " |++-|-+|",
           "",
           F + "|---|+-|",
           F + "|+++|-+|",
           M + "|+-+|++|",
           "",
           " |" + M + D + " |" + F + D + "|",
           "",
           " |   | " + L + "|",
           "",
       }},
      {"compact, none",
       false,
       false,
       {
           " |+++|-+|",
           "",
           L + "|-++|+-|",
           " |++-|-+|",
           "",
           F + "|---|+-|",
           F + "|+++|-+|",
           M + "|+-+|++|",
           "",
           " |   |" + F + D + "|",
           "",
           " |   | " + L + "|",
           "",
       }},
      {"full, next activations",
       true,
       true,
       {
           "    | 0.00 0.00-NaN|-12.50 0.30|",
           "",
           " 0.20|-0.00 0.00 0.00| 0.10-0.10|",
           " 0.10|-NaN 0.05-2.00|-5.00 123.46|",
           "",
           " 0.80|-0.01-0.02-0.03| 0.00-7.00|",
           "-NaN| 0.01 0.00 0.00|-0.04 0.04|",
           " 0.50| 1.00-1.00 1.00|-NaN-NaN|",
           "",
           "    | 0.40 0.60-1.00| 0.90 0.80|",
           "",
           "    |            | 0.10 0.39|",
           "",
       }},
      {"full, none",
       true,
       false,
       {
           "    | 0.00 0.00-NaN|-12.50 0.30|",
           "",
           " 0.20|-0.00 0.00 0.00| 0.10-0.10|",
           " 0.10|-NaN 0.05-2.00|-5.00 123.46|",
           "",
           " 0.80|-0.01-0.02-0.03| 0.00-7.00|",
           "-NaN| 0.01 0.00 0.00|-0.04 0.04|",
           " 0.50| 1.00-1.00 1.00|-NaN-NaN|",
           "",
           "    |            | 0.90 0.80|",
           "",
           "    |            | 0.10 0.39|",
           "",
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallLayer s;
    CVector<double>* next = c.with_next ? &s.next : nullptr;
    ExpectLines(RenderLines([&] {
                  if (c.full) {
                    s.layer->DisplayFull(next);
                  } else {
                    s.layer->Display(next);
                  }
                }),
                c.expected);
  }
}

TEST(FullView, PrintFloatCells) {
  struct Case {
    double x;
    const char* expected;
  };
  // The sign comes from the value before rounding: -0.001 keeps its "-" although its digits are
  // all zero, while -0.0 is not below zero and gets a space. Rounding can also widen a cell, as
  // -9.999 becomes "-10.00". The double nearest 0.005 lies slightly above it, hence 0.01.
  const Case cases[] = {
      {0.5, " 0.50"},
      {-0.5, "-0.50"},
      {12.5, " 12.50"},
      {0.0, " 0.00"},
      {-0.0, " 0.00"},
      {-0.001, "-0.00"},
      {0.001, " 0.00"},
      {0.005, " 0.01"},
      {-9.999, "-10.00"},
      {kNaN, "-NaN"},
      {kNegativeNaN, "-NaN"},
      {123.456, " 123.46"},
      {-123.456, "-123.46"},
      {std::numeric_limits<double>::infinity(), " Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  C_RNNLayer* layer = new C_RNNLayer(1, 1, 1);
  for (const Case& c : cases) {
    std::string text = Captured([&] { layer->PrintFloat(c.x, 2); });
    EXPECT_EQ(text, c.expected) << "PrintFloat(" << c.x << ", 2)";
  }
  // The number of decimals comes from the argument.
  std::string text = Captured([&] {
    layer->PrintFloat(-2.0 / 3.0, 4);
    // 2.5 is exactly halfway, and with no decimals it goes to the even neighbour 2. The four
    // spaces that end the expected text come from PrintSpace.
    layer->PrintFloat(2.5, 0);
    layer->PrintSpace();
  });
  EXPECT_EQ(text, "-0.6667 2    ");
  delete layer;
}

// The view draws the copy before the current one and shows the current
// copy's hidden state as its next activations. Each copy of a ring of three
// is marked by the sign of its first hidden bias and by its hidden shade.
TEST(NetworkDisplay, DrawsThePreviousCopyWithTheCurrentHidden) {
  C_RNN* net = new C_RNN(3, 1, 1, 1);  // copies of 2 inputs, 1 hidden, 2 outputs
  ASSERT_EQ(net->n.size, 3);
  // Copies 0 and 2 share the hidden bias sign, so the first output bias, positive only in copy 2,
  // tells them apart. The sign pairs are then -/-, +/- and -/+, one for each copy.
  const double marks[3] = {-1.0, 1.0, -1.0};
  const double shades[3] = {0.9, 0.5, 0.1};
  for (int p = 0; p < 3; ++p) {
    C_RNNLayer& l = *net->n[p];
    for (int i = 0; i < 2; ++i) {
      // Zeroed weights are drawn as "+" in every copy, which leaves the marks and shades as the
      // only differences between the expected rows.
      l.input_hidden[i][0] = 0.0;
      for (int k = 0; k < 2; ++k) l.input_output[i][k] = 0.0;
    }
    l.hidden_hidden[0][0] = 0.0;
    for (int k = 0; k < 2; ++k) l.hidden_output[0][k] = 0.0;
    l.output_bias[1] = 0.0;
    net->n[p]->hidden_bias[0] = marks[p];
    net->n[p]->output_bias[0] = p == 2 ? 1.0 : -1.0;
    net->n[p]->hidden[0] = shades[p];
  }
  const std::string shade_of[3] = {F, M, " "};
  const std::string bias_row_of[3] = {" |-|-+|", " |+|-+|", " |-|++|"};
  for (int current = 0; current < 3; ++current) {
    // Adding 2 modulo 3 steps back by one without going negative: current 0 gives previous 2,
    // current 1 gives 0.
    int previous = (current + 2) % 3;
    // Moves the ring by hand, with no evaluation in between, so the marks and shades set above
    // stay as they are.
    net->index = current;
    SCOPED_TRACE("index " + std::to_string(current));
    std::vector<std::string> compact = RenderLines([&] { net->Display(false); });
    // A fatal check, because the lines are indexed next. Of the 11 lines, 0 is the bias row, 5 the
    // hidden unit's row and 7 the next activations beside the outputs. At index 0, rows 0 and 5
    // must show copy 2 and row 7 the full block of copy 0.
    ASSERT_EQ(compact.size(), 11u);
    EXPECT_EQ(compact[0], bias_row_of[previous]);
    EXPECT_EQ(compact[5], shade_of[previous] + "|+|++|");
    EXPECT_EQ(compact[7], " |" + shade_of[current] + "|  |");

    std::vector<std::string> full = RenderLines([&] { net->Display(true); });
    ASSERT_EQ(full.size(), 11u);
    EXPECT_EQ(full[0], std::string("    |") + (marks[previous] < 0 ? "-1.00" : " 1.00") +
                           (previous == 2 ? "| 1.00" : "|-1.00") + " 0.00|");
    char next_cell[16];
    // The leading space stands for the sign column of a value that is not negative, so 0.9 gives "
    // 0.90", as the full view prints it.
    std::snprintf(next_cell, sizeof next_cell, " %1.2f", shades[current]);
    EXPECT_EQ(full[7], std::string("    |") + next_cell + "| 0.00 0.00|");
  }
  delete net;
}

// The program's network after one training example: the sizes of both views.
class ProgramNetworkView : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two copies, each with 8 inputs and a start flag, 16 hidden units, and 4 outputs and a stop
    // unit: 9, 16 and 5 in the views.
    net = new C_RNN(2, 8, 16, 4);
    CVector<double> inputs(8);
    CVector<double> targets(4);
    const double bits[8] = {0.9, 0.1, 0.1, 0.9, 0.9, 0.9, 0.1, 0.1};
    for (int i = 0; i < 8; ++i) inputs[i] = bits[i];
    for (int k = 0; k < 4; ++k) targets[k] = k % 2 == 0 ? 0.9 : 0.1;
    net->Evaluate(inputs, targets);
  }
  // Freed here and not in the tests, whose fatal checks may return early; TearDown runs after
  // those too.
  void TearDown() override { delete net; }
  C_RNN* net = nullptr;
};

// Rows count from 1. The blocks hold 1, 9, 16, 1 and 1 rows, each followed by an empty one: 1 + 1
// = 2, 2 + 9 + 1 = 12, 12 + 16 + 1 = 29, then 31 and 33.
bool IsBlankLine(int row) { return row == 2 || row == 12 || row == 29 || row == 31 || row == 33; }

TEST_F(ProgramNetworkView, CompactPictureIs33LinesOf25Columns) {
  std::vector<std::string> lines = RenderLines([&] { net->Display(false); });
  ASSERT_EQ(lines.size(), 33u);
  for (int row = 1; row <= 33; ++row) {
    const std::string& line = lines[row - 1];
    SCOPED_TRACE("row " + std::to_string(row) + ": \"" + line + "\"");
    if (IsBlankLine(row)) {
      EXPECT_EQ(line, "");
      continue;
    }
    EXPECT_EQ(Columns(line).size(), 25u);
    // One column for the unit's own value, 16 for hidden and 5 for outputs, each group closed by
    // "|": 1 + 1 = 2, 2 + 16 + 1 = 19, 19 + 5 + 1 = 25.
    EXPECT_EQ(SeparatorColumns(line), (std::vector<int>{2, 19, 25}));
  }
  // The start flag is 0.1 at the last step; the stop unit's target is 0.1.
  EXPECT_EQ(Columns(lines[10])[0], " ");
  // Row 32 holds the targets; its outputs fill columns 20 to 24, so index 19 is the first target
  // and index 23 the stop unit.
  EXPECT_EQ(Columns(lines[31])[23], " ");
  // The first target is 0.9.
  EXPECT_EQ(Columns(lines[31])[19], F);
}

TEST_F(ProgramNetworkView, FullTableLineLengthsAndSeparators) {
  // With only two copies, one step forward round the ring is also one step back, so this is the
  // copy before the current one.
  C_RNNLayer* previous = net->n[(net->index + 1) % 2];
  struct Expected {
    std::size_t length;
    std::vector<int> separators;
  };
  // Every number must take 5 columns, so this holds only while the values print with one digit
  // before the point. The row's own value ends at 5, then 16 * 5 hidden and 5 * 5 output columns
  // put the separators at 6, 87 and 113. The bias row starts with 4 spaces instead, which shifts
  // everything left by one. With 4-space hidden cells the middle group shrinks from 80 to 64,
  // giving 5, 70 and 96.
  const Expected number_rows{113, {6, 87, 113}};
  const Expected bias_row{112, {5, 86, 112}};
  const Expected without_hidden_numbers{96, {5, 70, 96}};

  auto check = [&](const std::vector<std::string>& lines, bool with_next) {
    ASSERT_EQ(lines.size(), 33u);
    for (int row = 1; row <= 33; ++row) {
      const std::string& line = lines[row - 1];
      SCOPED_TRACE("row " + std::to_string(row) + ": \"" + line + "\"");
      if (IsBlankLine(row)) {
        EXPECT_EQ(line, "");
        continue;
      }
      const Expected* e = &number_rows;
      if (row == 1 || (row == 30 && with_next)) e = &bias_row;
      // The target row has no hidden numbers in either case; row 30 has them only when next
      // activations were passed.
      if (row == 32 || (row == 30 && !with_next)) e = &without_hidden_numbers;
      // The byte length serves as the width here because the full view prints plain ASCII, with no
      // shades.
      EXPECT_EQ(line.size(), e->length);
      EXPECT_EQ(SeparatorColumns(line), e->separators);
    }
  };
  {
    SCOPED_TRACE("Display(true)");
    check(RenderLines([&] { net->Display(true); }), true);
  }
  {
    SCOPED_TRACE("DisplayFull(nullptr)");
    check(RenderLines([&] { previous->DisplayFull(nullptr); }), false);
  }
}

}  // namespace
