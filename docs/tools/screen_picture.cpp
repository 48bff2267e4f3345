// screen_picture: the screen of rtrl-adder as an SVG picture with its parts
// named, made from a real frame: it trains the program's network on the
// program's seeded example stream, lets the driver draw one frame into a
// string, puts that frame on a grid of character cells as a terminal would,
// and draws the grid with the rows and columns labelled.
//
//   screen_picture [SEED [EXAMPLES]] > docs/screen.svg    (default: 4 40001)
//
// The labels are placed from the network's sizes; where the frame does not
// have the rows and separators that those sizes give, the program says so
// and ends with status 1, so that a changed screen cannot keep an old
// picture's labels. The "getch" lines, which a pause and a resume print
// under the frame, are drawn apart, outlined, as the driver prints them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/driver.h"
#include "console/console.h"
#include "console/keyboard_controller.h"
#include "network/random_source.h"
#include "network/rnn.h"

namespace {

// One character cell of the screen: the UTF-8 bytes of its character.
using Row = std::vector<std::string>;

constexpr int kColumns = 44;
constexpr int kRows = 41;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "screen_picture: %s\n", why.c_str());
  std::exit(1);
}

// The bytes of a frame put on a screen of kRows x kColumns blank cells, as a
// terminal does: "\x1b[2J", "\x1b[H" and "\x1b[r;cH" erase and move, "\n"
// goes to column 1 of the next row, "\t" to the next multiple of 8, a
// character takes one cell. Anything else is a fault of the picture.
std::vector<Row> put_on_screen(const std::string& bytes) {
  std::vector<Row> screen(kRows, Row(kColumns, " "));
  int row = 0, column = 0;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      // A control sequence: ESC [, parameter bytes, one final byte.
      if (bytes.compare(i, 2, "\x1b[") != 0) fail("an escape that is no control sequence");
      size_t end = bytes.find_first_not_of("0123456789;?", i + 2);
      if (end == std::string::npos) fail("a control sequence without its end");
      std::string body = bytes.substr(i + 2, end - i - 2);
      char final_byte = bytes[end];
      if (final_byte == 'J' && body == "2") {
        for (Row& r : screen) r.assign(kColumns, " ");
      } else if (final_byte == 'H' && body.empty()) {
        row = column = 0;
      } else if (final_byte == 'H') {
        int y = 0, x = 0;
        if (std::sscanf(body.c_str(), "%d;%d", &y, &x) != 2) fail("unknown cursor move " + body);
        row = y - 1;
        column = x - 1;
      } else {
        fail("unknown control sequence " + body + final_byte);
      }
      i = end + 1;
      continue;
    }
    if (c == '\n') {
      ++row;
      column = 0;
      ++i;
      continue;
    }
    if (c == '\t') {
      column = (column / 8 + 1) * 8;
      ++i;
      continue;
    }
    if (c < 0x20) fail("control byte " + std::to_string(c));
    size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
      fail("the frame runs past the picture's grid");
    screen[row][column++] = bytes.substr(i, length);
    i += length;
  }
  return screen;
}

std::string text_of(const Row& row) {
  std::string text;
  for (const std::string& cell : row) text += cell;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// Where the parts of the screen stand, 1-based, from the network's sizes.
struct Layout {
  int bias_row = 1;
  int first_input_row, first_b_row, start_flag_row;
  int first_hidden_row, last_hidden_row;
  int activation_row, target_row;
  int first_hidden_column, last_hidden_column;
  int first_sum_column, stop_column;
  int smallest_row, current_row, largest_row, alloc_row, keycmd_row;
};

// inputs: the addends' bits, without the start flag; sums: the sum's bits,
// without the stop unit.
Layout layout_for(int inputs, int hidden, int sums) {
  Layout l;
  l.first_input_row = 3;
  l.first_b_row = l.first_input_row + inputs / 2;
  l.start_flag_row = l.first_input_row + inputs;
  l.first_hidden_row = l.start_flag_row + 2;
  l.last_hidden_row = l.first_hidden_row + hidden - 1;
  l.activation_row = l.last_hidden_row + 2;
  l.target_row = l.activation_row + 2;
  l.first_hidden_column = 3;
  l.last_hidden_column = l.first_hidden_column + hidden - 1;
  l.first_sum_column = l.last_hidden_column + 2;
  l.stop_column = l.first_sum_column + sums;
  l.smallest_row = l.target_row + 2;
  l.current_row = l.smallest_row + 1;
  l.largest_row = l.smallest_row + 2;
  l.alloc_row = l.smallest_row + 4;
  l.keycmd_row = l.alloc_row + 1;
  return l;
}

// The frame must have the rows that the labels name.
void check_layout(const std::vector<Row>& screen, const Layout& l) {
  std::vector<int> network_rows{l.bias_row, l.activation_row, l.target_row};
  for (int r = l.first_input_row; r <= l.start_flag_row; ++r) network_rows.push_back(r);
  for (int r = l.first_hidden_row; r <= l.last_hidden_row; ++r) network_rows.push_back(r);
  for (int r : network_rows) {
    const Row& row = screen[r - 1];
    for (int c : {2, l.first_sum_column - 1, l.stop_column + 1})
      if (row[c - 1] != "|")
        fail("row " + std::to_string(r) + " has no separator in column " + std::to_string(c));
  }
  struct Expected {
    int row;
    const char* start;
  };
  for (const Expected& e :
       {Expected{l.smallest_row, "smallest error:"}, Expected{l.current_row, "current error:"},
        Expected{l.largest_row, "largest error:"}, Expected{l.alloc_row, "total alloc:"},
        Expected{l.keycmd_row, "keycmd:"}})
    if (text_of(screen[e.row - 1]).rfind(e.start, 0) != 0)
      fail("row " + std::to_string(e.row) + " does not begin with '" + e.start + "'");
}

// The picture: the grid of cells at (kLeft, kTop), kCell x kLine pixels a
// cell; row labels to its left, column labels above it.
constexpr int kCell = 11;
constexpr int kLine = 18;
constexpr int kLeft = 300;
constexpr int kTop = 150;

int cell_x(int column) { return kLeft + (column - 1) * kCell; }
int cell_y(int row) { return kTop + (row - 1) * kLine; }

class Svg {
 public:
  std::string out;

  void Text(int x, int y, const std::string& text, const char* cls, const char* anchor = "start") {
    out += "<text class=\"" + std::string(cls) + "\" x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(y) + "\" text-anchor=\"" + anchor + "\">" + escaped(text) + "</text>\n";
  }
  void Line(int x1, int y1, int x2, int y2) {
    out += "<line x1=\"" + std::to_string(x1) + "\" y1=\"" + std::to_string(y1) + "\" x2=\"" +
           std::to_string(x2) + "\" y2=\"" + std::to_string(y2) + "\"/>\n";
  }
  // A bracket over rows first..last on the left of the grid, its label at
  // its middle.
  void RowLabel(int first, int last, const std::string& label) {
    int x = kLeft - 34;
    int top = cell_y(first) + 2, bottom = cell_y(last) + kLine - 2;
    Line(x, top, x, bottom);
    Line(x, top, x + 5, top);
    Line(x, bottom, x + 5, bottom);
    Text(x - 6, (top + bottom) / 2 + 4, label, "label", "end");
  }
  // A bracket over columns first..last above the grid, and a leader up to
  // its label at the given height above the grid.
  void ColumnLabel(int first, int last, int height, const std::string& label) {
    int y = kTop - 20;
    int left = cell_x(first) + 1, right = cell_x(last) + kCell - 1;
    Line(left, y, right, y);
    Line(left, y, left, y + 5);
    Line(right, y, right, y + 5);
    int middle = (left + right) / 2;
    Line(middle, y, middle, y - height + 4);
    Text(middle - 4, y - height, label, "label");
  }
};

}  // namespace

int main(int argc, char** argv) {
  unsigned long seed = 4;
  unsigned long examples = 40001;
  auto number = [](const char* text, unsigned long max) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || value > max)
      fail("usage: screen_picture [SEED [EXAMPLES]]");
    return value;
  };
  if (argc > 3) fail("usage: screen_picture [SEED [EXAMPLES]]");
  if (argc > 1) seed = number(argv[1], 4294967295UL);
  if (argc > 2) examples = number(argv[2], 1000000000UL);

  // The program's run with that seed, up to the frame drawn after the last
  // example, before any key: the port still holds its starting byte.
  seed_random(static_cast<std::uint32_t>(seed));
  static C_RNN* network = new C_RNN(kRing, kInputs, kHidden, kOutputs);
  CVector<double> input(kInputs), target(kOutputs);
  WindowStats stats;
  for (unsigned long e = 0; e < examples; ++e) {
    make_example(input, target);
    stats.Add(network->Evaluate(input, target));
  }
  std::string frame;
  console_capture(&frame);
  clrscr();
  draw_frame(*network, stats, KeyboardController::kInitialPortByte);
  console_capture(nullptr);

  std::vector<Row> screen = put_on_screen(frame);
  Layout l = layout_for(kInputs, kHidden, kOutputs);
  check_layout(screen, l);
  int last_row = l.keycmd_row + 2;  // two "getch" lines
  int width = cell_x(kColumns) + 20, height = cell_y(last_row) + kLine + 76;

  Svg svg;
  svg.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg.out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
             "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
             " " + std::to_string(height) + "\">\n";
  svg.out += "<title>The screen of rtrl-adder with its parts named</title>\n";
  svg.out +=
      "<style>\n"
      "text { font-family: 'DejaVu Sans Mono', Menlo, Consolas, monospace; font-size: 15px; fill: #222; }\n"
      "text.label { font-family: 'DejaVu Sans', Helvetica, Arial, sans-serif; font-size: 12px; fill: #124; }\n"
      "text.ruler { font-size: 10px; fill: #999; }\n"
      "text.note { font-family: 'DejaVu Sans', Helvetica, Arial, sans-serif; font-size: 11px; fill: #555; }\n"
      "line { stroke: #124; stroke-width: 1; }\n"
      "rect.shade { fill: #222; }\n"
      "rect.after { fill: none; stroke: #999; stroke-dasharray: 3 2; }\n"
      "</style>\n";
  svg.out += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width) + "\" height=\"" +
             std::to_string(height) + "\" fill=\"#fff\"/>\n";
  svg.out += "<rect x=\"" + std::to_string(cell_x(1) - 4) + "\" y=\"" +
             std::to_string(cell_y(1) - 2) + "\" width=\"" + std::to_string(kColumns * kCell + 8) +
             "\" height=\"" + std::to_string((l.keycmd_row) * kLine + 4) +
             "\" fill=\"#f4f4f0\"/>\n";

  // Row and column numbers.
  for (int r = 1; r <= last_row; ++r)
    svg.Text(kLeft - 8, cell_y(r) + 13, std::to_string(r), "ruler", "end");
  for (int c : {1, 5, 10, 15, 20, 25, 30, 35, 40})
    svg.Text(cell_x(c) + kCell / 2, kTop - 6, std::to_string(c), "ruler", "middle");

  // The cells: a shade as a block of its darkness, any other character as
  // itself, each at its own column.
  const std::pair<const char*, const char*> shades[] = {
      {"\u2591", "0.25"}, {"\u2592", "0.5"}, {"\u2593", "0.75"}, {"\u2588", "1"}};
  for (int r = 1; r <= l.keycmd_row; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const std::string& cell = screen[r - 1][c - 1];
      if (cell == " ") continue;
      const char* opacity = nullptr;
      for (const auto& shade : shades)
        if (cell == shade.first) opacity = shade.second;
      if (opacity != nullptr) {
        svg.out += "<rect class=\"shade\" x=\"" + std::to_string(cell_x(c)) + "\" y=\"" +
                   std::to_string(cell_y(r)) + "\" width=\"" + std::to_string(kCell) +
                   "\" height=\"" + std::to_string(kLine) + "\" fill-opacity=\"" + opacity +
                   "\"/>\n";
      } else {
        svg.Text(cell_x(c) + 1, cell_y(r) + 14, cell, "cell");
      }
    }
  }
  for (int r = l.keycmd_row + 1; r <= last_row; ++r) {
    svg.out += "<rect class=\"after\" x=\"" + std::to_string(cell_x(1) - 2) + "\" y=\"" +
               std::to_string(cell_y(r) + 1) + "\" width=\"" + std::to_string(5 * kCell + 4) +
               "\" height=\"" + std::to_string(kLine - 2) + "\"/>\n";
    svg.Text(cell_x(1) + 1, cell_y(r) + 14, "getch", "cell");
  }

  // Rows: what each holds.
  svg.RowLabel(l.bias_row, l.bias_row, "biases");
  svg.RowLabel(l.first_input_row, l.first_b_row - 1, "addend a, bits 0 to 3 (bit 0 on top)");
  svg.RowLabel(l.first_b_row, l.start_flag_row - 1, "addend b, bits 0 to 3 (bit 0 on top)");
  svg.RowLabel(l.start_flag_row, l.start_flag_row, "start flag");
  svg.RowLabel(l.first_hidden_row, l.last_hidden_row,
               "hidden units 0 to " + std::to_string(kHidden - 1));
  svg.RowLabel(l.activation_row, l.activation_row, "next hidden state | outputs: the answer");
  svg.RowLabel(l.target_row, l.target_row, "targets: the right sum");
  svg.RowLabel(l.smallest_row, l.largest_row, "error lines: window sums");
  svg.RowLabel(l.alloc_row, l.alloc_row, "bytes of the network");
  svg.RowLabel(l.keycmd_row, l.keycmd_row, "last scan code (-100 before any key)");
  svg.RowLabel(l.keycmd_row + 1, l.keycmd_row + 2, "after a pause, after a resume");
  svg.Text(kLeft - 34, kTop - 6, "rows: sources", "label", "end");

  // Columns: the source's own activation, then the destinations. Each label
  // runs to the right of its leader, so a label further left stands higher
  // than every leader to its right, and no leader crosses a label.
  svg.ColumnLabel(1, 1, 112, "activation of the row's unit");
  svg.ColumnLabel(l.first_hidden_column, l.last_hidden_column, 88,
                  "into hidden units 0 to " + std::to_string(kHidden - 1));
  svg.ColumnLabel(l.first_sum_column, l.stop_column - 1, 64,
                  "into sum bits 0 to " + std::to_string(kOutputs - 1));
  svg.ColumnLabel(l.stop_column, l.stop_column, 40, "into the stop unit");

  int note_y = cell_y(last_row) + kLine + 20;
  svg.Text(20, note_y,
           "A frame of rtrl-adder after " + std::to_string(examples) + " examples of seed " +
               std::to_string(seed) +
               ". Each cell is the weight from its row's unit to its column's unit: + or -.",
           "note");
  // The shades, light to dark, each with the activations it stands for.
  svg.Text(20, note_y + 16, "Shades are activations:", "note");
  const char* bounds[] = {"below 0.2", "below 0.4", "below 0.6", "below 0.8",
                          "from 0.8 (a set bit: 0.9)"};
  int x = 160;
  for (int s = 0; s < 5; ++s) {
    svg.out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(note_y + 4) +
               "\" width=\"" + std::to_string(kCell) + "\" height=\"" + std::to_string(kLine - 4) +
               "\" fill=\"#222\" stroke=\"#999\" fill-opacity=\"" +
               (s == 0 ? "0" : shades[s - 1].second) + "\"/>\n";
    svg.Text(x + kCell + 4, note_y + 16, bounds[s], "note");
    x += kCell + 4 + 6 * static_cast<int>(std::string(bounds[s]).size()) + 14;
  }
  svg.Text(20, note_y + 32,
           "Dashed boxes: the getch lines that a pause and its resume print below the frame "
           "(rows " +
               std::to_string(l.keycmd_row + 1) + " and " + std::to_string(l.keycmd_row + 2) +
               "); no frame draws them.",
           "note");
  svg.Text(20, note_y + 48,
           "Made by screen_picture " + std::to_string(seed) + " " + std::to_string(examples) + ".",
           "note");
  svg.out += "</svg>\n";
  std::fputs(svg.out.c_str(), stdout);
  return 0;
}
