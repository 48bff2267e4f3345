// rtrl-train's options: every option and value, good and bad, the help
// text, and the lists of seeds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/runs/sweep.h"
#include "train/runs/trainer.h"

namespace {

// The arguments as one line, for the trace of a case.
std::string args_line(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += " " + a;
  return "args:" + line;
}

// Each line of good options gives the values it names, the others their
// defaults.
TEST(TrainOptions, GoodLinesGiveTheValuesTheyName) {
  using Check = std::function<void(const TrainOptions&)>;
  const TrainOptions defaults;
  EXPECT_EQ(defaults.examples, 1000000);
  EXPECT_EQ(defaults.report, 10000);
  EXPECT_EQ(defaults.hidden, 16);
  const struct {
    std::vector<std::string> args;
    Check check;
  } good[] = {
      {{},
       [](const TrainOptions& o) {
         EXPECT_EQ(o.examples, 1000000);
         EXPECT_FALSE(o.seed_given);
         EXPECT_EQ(o.report, 10000);
         EXPECT_EQ(o.hidden, 16);
         EXPECT_EQ(o.csv, "");
         EXPECT_EQ(o.svg, "");
         EXPECT_FALSE(o.quiet || o.help || o.version);
       }},
      {{"--examples", "2000"}, [](const TrainOptions& o) { EXPECT_EQ(o.examples, 2000); }},
      {{"--examples=2000"}, [](const TrainOptions& o) { EXPECT_EQ(o.examples, 2000); }},
      {{"--examples=1000000000000"},
       [](const TrainOptions& o) { EXPECT_EQ(o.examples, 1000000000000LL); }},
      {{"--seed", "0"},
       [](const TrainOptions& o) {
         EXPECT_TRUE(o.seed_given);
         EXPECT_EQ(o.seed, 0u);
       }},
      {{"--seed=4294967295"},
       [](const TrainOptions& o) {
         EXPECT_TRUE(o.seed_given);
         EXPECT_EQ(o.seed, 4294967295u);
       }},
      {{"--report", "25"}, [](const TrainOptions& o) { EXPECT_EQ(o.report, 25); }},
      {{"--report=1"}, [](const TrainOptions& o) { EXPECT_EQ(o.report, 1); }},
      {{"--hidden", "1"}, [](const TrainOptions& o) { EXPECT_EQ(o.hidden, 1); }},
      {{"--hidden=128"}, [](const TrainOptions& o) { EXPECT_EQ(o.hidden, 128); }},
      {{"--csv", "a.csv", "--svg=b.svg"},
       [](const TrainOptions& o) {
         EXPECT_EQ(o.csv, "a.csv");
         EXPECT_EQ(o.svg, "b.svg");
       }},
      // A value may itself begin with dashes or hold '='.
      {{"--csv", "--x=y"}, [](const TrainOptions& o) { EXPECT_EQ(o.csv, "--x=y"); }},
      {{"--quiet"}, [](const TrainOptions& o) { EXPECT_TRUE(o.quiet); }},
      {{"--help"}, [](const TrainOptions& o) { EXPECT_TRUE(o.help); }},
      {{"--version"}, [](const TrainOptions& o) { EXPECT_TRUE(o.version); }},
      // The last of a repeated option wins.
      {{"--examples=5", "--examples", "7"},
       [](const TrainOptions& o) { EXPECT_EQ(o.examples, 7); }},
      {{},
       [](const TrainOptions& o) {
         EXPECT_TRUE(o.seeds.empty());
         EXPECT_EQ(o.jobs, 0) << "0: one job per usable core";
         EXPECT_EQ(o.ring, 2);
         EXPECT_FALSE(o.summarize);
       }},
      {{"--seeds", "3-5", "--jobs=2"},
       [](const TrainOptions& o) {
         EXPECT_EQ(o.seeds, (std::vector<std::uint32_t>{3, 4, 5}));
         EXPECT_EQ(o.jobs, 2);
         EXPECT_FALSE(o.seed_given);
       }},
      {{"--jobs", "1024"}, [](const TrainOptions& o) { EXPECT_EQ(o.jobs, 1024); }},
      {{"--ring", "2"}, [](const TrainOptions& o) { EXPECT_EQ(o.ring, 2); }},
      {{"--ring=8"}, [](const TrainOptions& o) { EXPECT_EQ(o.ring, 8); }},
      {{},
       [](const TrainOptions& o) {
         EXPECT_EQ(o.method, LearningRule::kRtrl);
         EXPECT_EQ(o.rate, 1.0);
       }},
      {{"--method", "bptt"},
       [](const TrainOptions& o) { EXPECT_EQ(o.method, LearningRule::kBptt); }},
      {{"--method=snap1"},
       [](const TrainOptions& o) { EXPECT_EQ(o.method, LearningRule::kSnap1); }},
      {{"--method", "uoro", "--method", "rtrl"},
       [](const TrainOptions& o) { EXPECT_EQ(o.method, LearningRule::kRtrl); }},
      {{"--rate", "0.5"}, [](const TrainOptions& o) { EXPECT_EQ(o.rate, 0.5); }},
      {{"--rate=2"}, [](const TrainOptions& o) { EXPECT_EQ(o.rate, 2.0); }},
      {{"--rate=1e-3"}, [](const TrainOptions& o) { EXPECT_EQ(o.rate, 0.001); }},
      {{"--rate=.25"}, [](const TrainOptions& o) { EXPECT_EQ(o.rate, 0.25); }},
      {{"--rate=1000"}, [](const TrainOptions& o) { EXPECT_EQ(o.rate, 1000.0); }},
      // Past 128 hidden units for the rules without the full sensitivities;
      // a longer ring for rtrl.
      {{"--method", "uoro", "--hidden", "1024"},
       [](const TrainOptions& o) { EXPECT_EQ(o.hidden, 1024); }},
      {{"--hidden=512", "--method=bptt"}, [](const TrainOptions& o) { EXPECT_EQ(o.hidden, 512); }},
      {{"--ring", "3", "--method", "rtrl", "--rate", "0.5"},
       [](const TrainOptions& o) { EXPECT_EQ(o.ring, 3); }},
      {{"--ring", "2", "--method", "snap1"}, [](const TrainOptions& o) { EXPECT_EQ(o.ring, 2); }},
      // Any unambiguous prefix of a name; "--" ends the options.
      {{"--exam", "10", "--q"},
       [](const TrainOptions& o) {
         EXPECT_EQ(o.examples, 10);
         EXPECT_TRUE(o.quiet);
       }},
      {{"--seed=3", "--"}, [](const TrainOptions& o) { EXPECT_EQ(o.seed, 3u); }},
      {{"--summarize", "--", "--quiet"},
       [](const TrainOptions& o) {
         EXPECT_EQ(o.files, (std::vector<std::string>{"--quiet"}));
         EXPECT_FALSE(o.quiet);
       }},
      {{"--summarize", "a.csv", "-", "--svg", "c.svg", "b.csv"},
       [](const TrainOptions& o) {
         EXPECT_TRUE(o.summarize);
         EXPECT_EQ(o.files, (std::vector<std::string>{"a.csv", "-", "b.csv"}));
         EXPECT_EQ(o.svg, "c.svg");
       }},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(args_line(c.args));
    ParsedOptions parsed = parse_train_options(c.args);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    c.check(parsed.options);
  }
}

// Each bad line is refused with one line that names its fault.
TEST(TrainOptions, BadLinesAreRefusedWithOneLineNamingTheFault) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-e", "5"}, "unknown option '-e'"},
      {{"100"}, "unexpected argument '100'"},
      {{"--", "--quiet"}, "unexpected argument '--quiet'"},
      {{"--se", "1"}, "option '--se' is ambiguous (--seed, --seeds)"},
      {{"--s=1"},
       "option '--s' is ambiguous (--seed, --seeds, --svg, --summarize, --sort, --save, "
       "--save-every)"},
      {{"--sort", "end"}, "--sort orders the settings side by side of --summarize or of a study"},
      {{"--summarize", "a.csv", "--sort", "median"},
       "bad value 'median' for --sort (one of seeds, reached, first, last, smallest, end and "
       "setting)"},
      {{"--examples"}, "option '--examples' needs a value"},
      {{"--csv"}, "option '--csv' needs a value"},
      {{"--examples", "0"}, "bad value '0' for --examples"},
      {{"--examples=-5"}, "bad value '-5' for --examples"},
      {{"--examples=12x"}, "bad value '12x' for --examples"},
      {{"--examples= 12"}, "bad value ' 12' for --examples"},
      {{"--examples=1000000000001"}, "bad value '1000000000001' for --examples"},
      {{"--examples=99999999999999999999999"},
       "bad value '99999999999999999999999' for --examples"},
      {{"--examples="}, "bad value '' for --examples"},
      {{"--seed=4294967296"}, "bad value '4294967296' for --seed"},
      {{"--seed", "abc"}, "bad value 'abc' for --seed"},
      {{"--report=0"}, "bad value '0' for --report"},
      {{"--hidden=0"}, "bad value '0' for --hidden"},
      {{"--hidden", "129"}, "bad value '129' for --hidden"},
      {{"--csv="}, "bad value '' for --csv"},
      {{"--svg="}, "bad value '' for --svg"},
      {{"--quiet=yes"}, "option '--quiet' takes no value"},
      {{"--help=1"}, "option '--help' takes no value"},
      // An error wins over --help, whichever comes first.
      {{"--help", "--hidden=0"}, "bad value '0' for --hidden"},
      {{"--jobs=0"}, "bad value '0' for --jobs"},
      {{"--jobs", "1025"}, "bad value '1025' for --jobs"},
      {{"--ring=1"}, "bad value '1' for --ring"},
      {{"--ring", "9"}, "bad value '9' for --ring"},
      {{"--method", "sgd"}, "bad value 'sgd' for --method (one of rtrl, bptt, snap1, uoro)"},
      {{"--method="}, "bad value '' for --method"},
      {{"--method", "UORO"}, "bad value 'UORO' for --method"},
      {{"--rate", "0"}, "bad value '0' for --rate (a number above 0, at most 1000)"},
      {{"--rate=-1"}, "bad value '-1' for --rate"},
      {{"--rate=1000.5"}, "bad value '1000.5' for --rate"},
      {{"--rate=1e9999"}, "bad value '1e9999' for --rate"},
      {{"--rate=inf"}, "bad value 'inf' for --rate"},
      {{"--rate=nan"}, "bad value 'nan' for --rate"},
      {{"--rate=0x1p-1"}, "bad value '0x1p-1' for --rate"},
      {{"--rate= 1"}, "bad value ' 1' for --rate"},
      {{"--rate=1e"}, "bad value '1e' for --rate"},
      {{"--rate=."}, "bad value '.' for --rate"},
      {{"--rate="}, "bad value '' for --rate"},
      {{"--method", "bptt", "--ring", "3"},
       "--ring 3 is the rtrl rule's alone; --method bptt takes a ring of 2"},
      {{"--ring=8", "--method=uoro"}, "--ring 8 is the rtrl rule's alone; --method uoro takes"},
      {{"--hidden", "512"}, "bad value '512' for --hidden (a whole number from 1 to 128 with"},
      {{"--method", "snap1", "--hidden", "1025"}, "bad value '1025' for --hidden"},
      {{"--summarize", "a.csv", "--method", "uoro"},
       "--summarize reads CSV files and takes no --method"},
      {{"--summarize", "a.csv", "--rate", "2"}, "--summarize reads CSV files and takes no --rate"},
      {{"--seed", "1", "--seeds", "2-3"}, "--seed and --seeds exclude each other"},
      {{"--summarize"}, "--summarize needs one or more CSV files"},
      {{"--summarize", "a.csv", "--seeds=1-2"}, "--summarize reads CSV files and takes no --seeds"},
      {{"--examples=9", "--summarize", "a.csv"},
       "--summarize reads CSV files and takes no --examples"},
      {{"a.csv", "--svg", "b.svg"}, "unexpected argument 'a.csv'"},
      {{"--summarize", "-", "a.csv", "-"},
       "--summarize reads standard input once, and '-' is named twice"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(args_line(c.args));
    ParsedOptions parsed = parse_train_options(c.args);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error.find(c.error), 0u) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
  }
}

// The options of the checkpoints: their values are read and in the help.
TEST(CheckpointOptions, FileOptionsAreReadAndInTheHelp) {
  ParsedOptions p =
      parse_train_options({"--save", "a.ckpt", "--save-every=20000", "--resume", "b.ckpt"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.save, "a.ckpt");
  EXPECT_EQ(p.options.save_every, 20000);
  EXPECT_EQ(p.options.resume, "b.ckpt");
  p = parse_train_options({"--evaluate", "c.ckpt", "--svg", "grid.svg"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.evaluate, "c.ckpt");
  // With --resume, --report may come from the file: checked once it is read.
  EXPECT_TRUE(parse_train_options({"--resume", "b", "--save", "a", "--save-every", "15"}).ok);
  const std::string help = train_help_text();
  for (const char* name : {"--save FILE", "--save-every K", "--resume FILE", "--evaluate FILE"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
}

// Bad values of the checkpoints' options, and the options they exclude or
// need, name the fault.
TEST(CheckpointOptions, BadValuesAndClashesNameTheFault) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--save"}, "option '--save' needs a value"},
      {{"--save="}, "bad value '' for --save (a file name)"},
      {{"--resume="}, "bad value '' for --resume (a file name)"},
      {{"--evaluate="}, "bad value '' for --evaluate (a file name)"},
      {{"--save", "a", "--save-every", "0"}, "bad value '0' for --save-every"},
      {{"--save-every", "10000"}, "--save-every needs --save (the file that it writes)"},
      {{"--save", "a", "--save-every", "15000"},
       "--save-every 15000 is not a multiple of --report 10000"},
      {{"--save", "a", "--report", "10", "--save-every", "25", "--resume", "b"},
       "--save-every 25 is not a multiple of --report 10"},
      {{"--evaluate", "c", "--examples", "5"},
       "--evaluate measures the network of a checkpoint and takes no --examples (only --svg and --quiet)"},
      {{"--evaluate", "c", "--csv", "x.csv"},
       "--evaluate measures the network of a checkpoint and takes no --csv (only --svg and --quiet)"},
      {{"--summarize", "a.csv", "--resume", "b"},
       "--summarize reads CSV files and takes no --resume"},
      {{"--summarize", "a.csv", "--evaluate", "b"},
       "--summarize and --evaluate exclude each other"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(args_line(c.args));
    const ParsedOptions parsed = parse_train_options(c.args);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error.find(c.error), 0u) << parsed.error;
  }
}

// Every option of the table is in the help with its value and its text, and
// the parser takes it.
TEST(TrainOptions, TheTableIsWhatTheParserAndTheHelpRead) {
  const std::string help = train_help_text();
  ASSERT_FALSE(train_option_table().empty());
  for (const OptionSpec& entry : train_option_table()) {
    std::string head = std::string("\n  --") + entry.name;
    if (entry.value) head += std::string(" ") + entry.value;
    EXPECT_NE(help.find(head + " "), std::string::npos) << head << " not in --help";
    const std::string first_line =
        std::string(entry.help).substr(0, std::string(entry.help).find('\n'));
    EXPECT_NE(help.find(first_line), std::string::npos) << head << ": its help not in --help";
    std::vector<std::string> args = {std::string("--") + entry.name};
    const std::string name = entry.name;
    if (entry.value)
      args.push_back(name == "seeds"    ? "1-2"
                     : name == "method" ? "bptt"
                     : name == "sort"   ? "end"
                     : name == "part"   ? "1/7"
                     : name == "task"   ? "delay"
                                        : "7");
    // A truncation above 1 is bptt's.
    if (entry.name == std::string("truncation")) args.insert(args.end(), {"--method", "bptt"});
    if (entry.name == std::string("summarize") || entry.name == std::string("sort"))
      args.insert(args.end(), {"--summarize", "a.csv"});
    // Held-out seeds follow a sweep's.
    if (entry.name == std::string("validate") || entry.name == std::string("part"))
      args.insert(args.end(), {"--seeds", "1-2"});
    // Saving every so many examples needs the file and a report that divides them.
    if (entry.name == std::string("save-every"))
      args.insert(args.end(), {"--save", "a.ckpt", "--report", "7"});
    EXPECT_TRUE(parse_train_options(args).ok) << head << ": " << parse_train_options(args).error;
  }
}

TEST(TrainOptions, HelpNamesEveryOptionAndTheCostOfHiddenUnits) {
  const std::string help = train_help_text();
  for (const char* name : {"--examples", "--seed", "--report", "--hidden", "--csv", "--svg",
                           "--quiet", "--help", "--version", "--seeds", "--jobs", "--ring",
                           "--summarize", "--method", "--rate", "--task", "--truncation"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
  EXPECT_NE(help.find("fourth power"), std::string::npos);
  EXPECT_NE(help.find("255 on a failed index check or exhausted memory"), std::string::npos);
  // Every line fits a window of 80 columns.
  const std::vector<std::string> lines = split(help, '\n');
  for (size_t k = 0; k < lines.size(); ++k)
    EXPECT_LE(lines[k].size(), 80u) << "line " << k + 1 << ": " << lines[k];
}

// Good lists give their seeds ascending, each once; bad ones a line that
// names the value, which main turns into status 2.
TEST(SeedList, GoodAndBadLists) {
  // Each list is tried twice, straight through parse_seed_list and then as the value of --seeds,
  // so that both ways have to give the same seeds.
  const struct {
    const char* text;
    std::vector<std::uint32_t> seeds;
  } good[] = {
      {"7", {7}},
      {"0", {0}},
      {"1-4", {1, 2, 3, 4}},
      {"1,5,9-12", {1, 5, 9, 10, 11, 12}},
      {"12,3,7-8", {3, 7, 8, 12}},           // ascending whatever the order
      {"1-5,3-7,6", {1, 2, 3, 4, 5, 6, 7}},  // overlaps merge
      {"5,5", {5}},
      {"9-9", {9}},
      {"4294967294-4294967295", {4294967294u, 4294967295u}},
      {"4294967295,1-9999", {}},  // the most seeds in a list: filled in below
  };
  for (const auto& c : good) {
    SCOPED_TRACE(std::string("list '") + c.text + "'");
    std::vector<std::uint32_t> want = c.seeds;
    // Empty can serve as the mark for the row to fill in because no good list is empty: the empty
    // text is among the bad ones.
    if (want.empty()) {
      // 1 to 9999 and the largest seed make 10000, in ascending order although the text names the
      // largest first.
      for (std::uint32_t seed = 1; seed <= 9999; ++seed) want.push_back(seed);
      want.push_back(4294967295u);
      // Ties the row to the limit: if kMaxSeeds changes, this stops the test, and the row's text
      // and this loop have to change with it.
      ASSERT_EQ(static_cast<long long>(want.size()), kMaxSeeds);
    }
    std::vector<std::uint32_t> seeds;
    // The returned text is the error, empty when the list is good; the seeds come back through the
    // pointer.
    EXPECT_EQ(parse_seed_list(c.text, &seeds), "");
    EXPECT_EQ(seeds, want);
    // When the lists differ, this prints them as ranges, which shows the gap in a long list far
    // better than its single numbers.
    EXPECT_EQ(seed_list_text(seeds), seed_list_text(want));
    ParsedOptions parsed = parse_train_options({"--seeds", c.text});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.seeds, want);
  }
  // The rows cover missing items, ranges that run backwards or lack an end, characters other than
  // digits, and seeds past 32 bits. The last two hold 10001 seeds, one too many; in "0-9999,20000"
  // neither item is too long alone, so the limit has to apply to the whole list.
  const char* bad[] = {"",        ",",           "1,",           ",1",           "1,,2",
                       "5-3",     "1-",          "-3",           "1--3",         "1-2-3",
                       "a",       " 1",          "1 ",           "+1",           "1.5",
                       "0x10",    "4294967296",  "1-4294967296", "0-4294967295", "1;2",
                       "1-10001", "0-9999,20000"};
  for (const char* text : bad) {
    SCOPED_TRACE(std::string("list '") + text + "'");
    // The 99 is there to be removed: a refused list must leave the vector empty, not with old
    // seeds that a caller could go on to run.
    std::vector<std::uint32_t> seeds{99};
    EXPECT_NE(parse_seed_list(text, &seeds), "");
    EXPECT_TRUE(seeds.empty());
    ParsedOptions parsed = parse_train_options({"--seeds", text});
    EXPECT_FALSE(parsed.ok);
    // The value is quoted as it was given, blanks included, and for the empty text the message has
    // '' in its place. The reason after the parenthesis is left open.
    EXPECT_EQ(parsed.error.find(std::string("bad value '") + text + "' for --seeds ("), 0u)
        << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
  }
  // The way back from seeds to text: two neighbours are enough for a range (7-8), a lone seed
  // stands by itself. The largest seed closes the list because adding 1 to it in 32 bits gives 0,
  // a trap for code that looks for the end of a run.
  EXPECT_EQ(seed_list_text({1, 2, 3, 5, 7, 8, 4294967295u}), "1-3,5,7-8,4294967295");
}

}  // namespace
