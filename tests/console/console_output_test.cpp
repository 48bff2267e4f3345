// The console's formatted output: number conversions, code page 437 glyphs,
// the capture used by the view tests, and line buffering of standard output.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console/console.h"
#include "testing/console_capture.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kNegativeNaN = std::copysign(kNaN, -1.0);

struct FormatCase {
  const char* what;           // the call, as shown on failure
  std::function<int()> call;  // one cprintf call
  std::string expected;       // exactly what reaches the console
};

// Runs one call with the output captured; returns the text and checks that
// the returned count is the number of bytes written.
std::string CapturedCall(const FormatCase& c) {
  int written = 0;
  std::string text = Captured([&] { written = c.call(); });
  EXPECT_EQ(written, static_cast<int>(text.size())) << c.what;
  return text;
}

TEST(ConsoleOutput, FormatsLikeTheConsole) {
  // Only the double conversions of the last three groups differ from printf.
  const FormatCase cases[] = {
      // Infinities and values that are not numbers.
      {"%f inf", [] { return cprintf("%f", kInf); }, "Inf"},
      {"%f -inf", [] { return cprintf("%f", -kInf); }, "-Inf"},
      {"%.2f nan", [] { return cprintf("%.2f", kNaN); }, "NaN"},
      {"%f -nan", [] { return cprintf("%f", kNegativeNaN); }, "NaN"},
      // ... with width and flags.
      {"%8.3f inf", [] { return cprintf("%8.3f", kInf); }, "     Inf"},
      {"%8.3f -inf", [] { return cprintf("%8.3f", -kInf); }, "    -Inf"},
      {"%-6f| nan", [] { return cprintf("%-6f|", kNaN); }, "NaN   |"},
      {"%-6f| -nan", [] { return cprintf("%-6f|", kNegativeNaN); }, "NaN   |"},
      {"%08.2f -inf", [] { return cprintf("%08.2f", -kInf); }, "    -Inf"},
      {"%+f inf", [] { return cprintf("%+f", kInf); }, "+Inf"},
      {"% f inf", [] { return cprintf("% f", kInf); }, " Inf"},
      {"%+f -nan", [] { return cprintf("%+f", kNegativeNaN); }, "+NaN"},
      {"%2f -inf", [] { return cprintf("%2f", -kInf); }, "-Inf"},
      // Negative zero has no sign; values below zero keep theirs.
      {"%.2f -0.0", [] { return cprintf("%.2f", -0.0); }, "0.00"},
      {"%6.1f| -0.0", [] { return cprintf("%6.1f|", -0.0); }, "   0.0|"},
      {"%+.1f -0.0", [] { return cprintf("%+.1f", -0.0); }, "+0.0"},
      {"%.2f -0.001", [] { return cprintf("%.2f", -0.001); }, "-0.00"},
      {"%1.2f -0.001", [] { return cprintf("%1.2f", -0.001); }, "-0.00"},
      {"%.0f -0.4", [] { return cprintf("%.0f", -0.4); }, "-0"},
      // Ordinary doubles.
      {"%.15f 0.1", [] { return cprintf("%.15f", 0.1); }, "0.100000000000000"},
      {"%.15f -1/3", [] { return cprintf("%.15f", -1.0 / 3.0); }, "-0.333333333333333"},
      {"%1.2f 12.5", [] { return cprintf("%1.2f", 12.5); }, "12.50"},
      {"%08.3f -2.5", [] { return cprintf("%08.3f", -2.5); }, "-002.500"},
      // Integers, characters, strings.
      {"%d -42", [] { return cprintf("%d", -42); }, "-42"},
      {"%5d 42", [] { return cprintf("%5d", 42); }, "   42"},
      {"%-5d| 42", [] { return cprintf("%-5d|", 42); }, "42   |"},
      {"%05d -42", [] { return cprintf("%05d", -42); }, "-0042"},
      {"%x 255", [] { return cprintf("%x", 255u); }, "ff"},
      {"%#06x 255", [] { return cprintf("%#06x", 255u); }, "0x00ff"},
      {"%-4x| 26", [] { return cprintf("%-4x|", 26u); }, "1a  |"},
      {"%c A", [] { return cprintf("%c", 'A'); }, "A"},
      {"%3c A", [] { return cprintf("%3c", 'A'); }, "  A"},
      {"%s", [] { return cprintf("%s", "hello"); }, "hello"},
      {"%.3s", [] { return cprintf("%.3s", "hello"); }, "hel"},
      {"%-7s|", [] { return cprintf("%-7s|", "ab"); }, "ab     |"},
      // Code page 437 shades and the full block become UTF-8; nothing else.
      {"%c 176", [] { return cprintf("%c", 176); }, "\xE2\x96\x91"},
      {"%c 177", [] { return cprintf("%c", 177); }, "\xE2\x96\x92"},
      {"%c 178", [] { return cprintf("%c", 178); }, "\xE2\x96\x93"},
      {"%c 219", [] { return cprintf("%c", 219); }, "\xE2\x96\x88"},
      {"%c 175", [] { return cprintf("%c", 175); }, "\xAF"},
      {"%c 220", [] { return cprintf("%c", 220); }, "\xDC"},
      {"%c 0", [] { return cprintf("[%c]", 0); }, std::string("[\0]", 3)},
      {"%s shades",
       [] {
         return cprintf("%s",
                        "a\xB0\xB1\xB2\xDB"
                        "b");
       },
       "a\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88"
       "b"},
      {"literal shade", [] { return cprintf("|\xDB|\n"); }, "|\xE2\x96\x88|\n"},
      // Mixed arguments in one call.
      {"mixed", [] { return cprintf("%d:%s:%.2f:%c:%x:%5.1f|\n", 7, "x", -0.0, 176, 26u, -kInf); },
       "7:x:0.00:\xE2\x96\x91:1a: -Inf|\n"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(CapturedCall(c), c.expected) << "cprintf " << c.what;
  }
}

// Where the character set is not UTF-8, the shades are ASCII, light to dark;
// every other byte is the same as with UTF-8 shades.
TEST(ConsoleOutput, AsciiShadesReadLightToDark) {
  const struct {
    const char* text;
    const char* utf8;
    const char* ascii;
  } cases[] = {
      {"\xB0", "\xE2\x96\x91", "."},
      {"\xB1", "\xE2\x96\x92", ":"},
      {"\xB2", "\xE2\x96\x93", "*"},
      {"\xDB", "\xE2\x96\x88", "#"},
      {" |\xB0\xB1\xB2\xDB|+-.:*#\n", " |\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88|+-.:*#\n",
       " |.:*#|+-.:*#\n"},
      {"\xB3\xAF\xDC", "\xB3\xAF\xDC", "\xB3\xAF\xDC"},
  };
  for (const auto& c : cases) {
    console_ascii_shades(true);
    std::string ascii = Captured([&] { cprintf("%s", c.text); });
    std::string ascii_char = Captured([&] { cprintf("%c", c.text[0]); });
    console_ascii_shades(false);
    std::string utf8 = Captured([&] { cprintf("%s", c.text); });
    EXPECT_EQ(ascii, c.ascii) << c.text;
    EXPECT_EQ(ascii_char, std::string(c.ascii).substr(0, ascii_char.size())) << "%c of " << c.text;
    EXPECT_EQ(utf8, c.utf8) << c.text;
  }
}

TEST(ConsoleOutput, LongConversionsAreNotCut) {
  int written = 0;
  std::string text =
      Captured([&] { written = cprintf("%300d|%s", 1, std::string(1000, 'y').c_str()); });
  EXPECT_EQ(written, 1301);
  EXPECT_EQ(text, std::string(299, ' ') + "1|" + std::string(1000, 'y'));
}

// The console has the conversions the system prints with; any other, and
// anything it cannot read as one, is a failed check: the report, then the
// abort notice, status 255.
TEST(ConsoleOutputDeath, AnyOtherConversionIsAFailedCheck) {
  const char* const formats[] = {
      "%u",  "%i",   "%o",  "%X",  "%e",  "%g",  "%a",   "%F",  "%p", "%n",   "%ls", "%lc",
      "%ld", "%lld", "%hd", "%zu", "%Lf", "%*d", "%.*f", "%'d", "%%", "100%", "%5",  "%.2",
  };
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    EXPECT_EXIT(
        {
          install_abort_handler();
          std::string ignored = Captured([&] { cprintf(format, 0); });
        },
        ::testing::ExitedWithCode(255),
        "^Assertion failed at console/output.cpp line [0-9]+: c\\.type == 'c' .*'f'\n"
        "Abnormal program termination: SIGABRT\n$");
  }
}

TEST(ConsoleOutput, CaptureAppendsEveryWriteAndEnds) {
  std::string text = "old:";
  console_capture(&text);
  console_write("ab\0c", 4);
  cprintf("%d", 12);
  console_write("\xB0", 1);  // raw writes are not translated
  console_capture(nullptr);
  EXPECT_EQ(text, std::string("old:ab\0c12\xB0", 11));
}

// Output must reach standard output at each "\n" even when it is a pipe:
// a child writes a full line and a partial one, then ends without flushing.
TEST(ConsoleOutput, StandardOutputIsLineBuffered) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  std::fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_ends[0]);
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[1]);
    cprintf("line %d\n", 1);
    cprintf("partial");
    _exit(0);  // no flush of stdio buffers
  }
  close(pipe_ends[1]);
  std::string received;
  char chunk[64];
  ssize_t got;
  while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0) {
    received.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(received, "line 1\n");
}

}  // namespace
