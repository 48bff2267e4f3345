// A study: settings of comma lists crossed with seeds in one command, each
// training what it is alone, the settings that cannot run left out, the
// files of two settings never shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/output/csv.h"
#include "train/runs/settings_table.h"
#include "train/runs/study.h"
#include "train/runs/summarize.h"
#include "train/runs/summary.h"
#include "train/runs/sweep.h"

namespace {

// The options of a command line; the test fails when they do not parse.
TrainOptions options_of(const std::vector<std::string>& args) {
  const ParsedOptions parsed = parse_train_options(args);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return parsed.options;
}

// run_study with its two streams captured.
RunResult study_of(const TrainOptions& options) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult r;
  r.status = run_study(options, out, err, nullptr);
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

// The block of a setting in a study's output, under the line "# heading":
// from its header to its closing line.
std::string block_of(const std::string& out, const std::string& heading) {
  const size_t name = out.find("# " + heading + "\n");
  if (name == std::string::npos) return std::string();
  const size_t begin = name + heading.size() + 3;
  const size_t closing = out.find(" reached accuracy 1;", begin);
  if (closing == std::string::npos) return std::string();
  return out.substr(begin, out.find('\n', closing) + 1 - begin);
}

}  // namespace

// 2 rules x 3 rates x 2 sizes x 16 seeds in one command, its best setting
// validated on 16 more: each setting's block is the table of its sweep
// alone, the CSV file every setting's rows in turn, the chart a panel a
// setting; the settings side by side and the best are those that
// --summarize gives of the sweeps' files, and the validation is the best
// setting's sweep alone over the held-out seeds.
TEST(Study, EachSettingIsItsSweepAlone) {
  ScratchDir dir;
  const std::vector<std::string> base = {"--seeds",  "1-16", "--examples", "300",
                                         "--report", "100",  "--quiet"};
  std::vector<std::string> args = {"--method",   "bptt,rtrl",
                                   "--rate",     "2,1,0.5",
                                   "--hidden",   "2,3",
                                   "--jobs",     "5",
                                   "--csv",      dir.path + "/study.csv",
                                   "--svg",      dir.path + "/study.svg",
                                   "--validate", "17-32"};
  args.insert(args.end(), base.begin(), base.end());
  const RunResult study = study_of(options_of(args));
  ASSERT_EQ(study.status, 0) << study.err;
  EXPECT_EQ(study.err, "");
  EXPECT_EQ(study.out.substr(0, study.out.find('\n')),
            "# study of 12 settings crossed with 16 seeds (1-16), 192 trainings, 5 at once");
  std::string csv = csv_header();
  std::vector<std::string> labels, files;
  std::vector<std::vector<std::string>> options;  // of each setting alone
  // The lists' order puts the best setting (the smallest end, at 300
  // examples) away from the first.
  for (const char* method : {"bptt", "rtrl"})
    for (const char* rate : {"2", "1", "0.5"})
      for (const char* hidden : {"2", "3"}) {
        const std::string label = std::string("300 examples, ") + hidden + " hidden units, " +
                                  method + " at rate " + rate + ", a row every 100 examples";
        SCOPED_TRACE(label);
        labels.push_back(label);
        files.push_back(dir.path + "/alone" + std::to_string(files.size()) + ".csv");
        options.push_back({"--method", method, "--rate", rate, "--hidden", hidden, "--jobs", "3",
                           "--examples", "300", "--report", "100", "--quiet"});
        std::vector<std::string> alone = options.back();
        alone.insert(alone.end(), {"--seeds", "1-16", "--csv", files.back()});
        const RunResult r = sweep(options_of(alone));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(block_of(study.out, label + ": 16 seeds (1-16)"), summary_part(r.out));
        const std::string rows = read_file(files.back());
        csv += rows.substr(rows.find('\n') + 1);
      }
  EXPECT_EQ(without_speed(read_file(dir.path + "/study.csv")), without_speed(csv));
  const size_t side = study.out.find("# the settings side by side\n");
  const size_t held =
      study.out.find("# validation of the best setting on 16 held-out seeds (17-32)\n");
  ASSERT_NE(side, std::string::npos) << study.out;
  ASSERT_NE(held, std::string::npos) << study.out;
  const std::string table = study.out.substr(side, held - side);
  // --summarize of the sweeps' files gives the same table and best.
  TrainOptions of_files;
  of_files.summarize = true;
  of_files.files = files;
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(run_summarize(of_files, out, out), 0);
  const std::string summarized = read_stream(out);
  std::fclose(out);
  const size_t side_of_files = summarized.find("# the settings side by side\n");
  ASSERT_NE(side_of_files, std::string::npos) << summarized;
  EXPECT_EQ(summarized.substr(side_of_files, summarized.find("# to validate it:") - side_of_files),
            table);
  const std::vector<std::string> lines = split(table, '\n');
  ASSERT_EQ(lines.size(), 3 + labels.size()) << table;
  // The best setting alone on the held-out seeds, and the validation's CSV.
  const std::string best = lines.back().substr(std::string("# best setting: ").size());
  const size_t chosen = std::find(labels.begin(), labels.end(), best) - labels.begin();
  ASSERT_LT(chosen, labels.size()) << lines.back();
  std::vector<std::string> alone = options[chosen];
  alone.insert(alone.end(), {"--seeds", "17-32", "--csv", dir.path + "/held.csv"});
  const RunResult held_out = sweep(options_of(alone));
  ASSERT_EQ(held_out.status, 0) << held_out.err;
  // Its heading aside (the jobs differ), the validation is that sweep.
  EXPECT_EQ(summary_part(study.out.substr(held)), summary_part(held_out.out));
  EXPECT_EQ(without_speed(read_file(dir.path + "/study-validation.csv")),
            without_speed(read_file(dir.path + "/held.csv")));
  EXPECT_NE(read_file(dir.path + "/study-validation.svg").find("16 seeds"), std::string::npos);
  EXPECT_EQ(lines[1] + "\n", settings_header());
  for (size_t k = 0; k < labels.size(); ++k)
    EXPECT_EQ(lines[2 + k].substr(lines[2 + k].size() - labels[k].size()), labels[k]);
  const std::string svg = read_file(dir.path + "/study.svg");
  for (const std::string& label : labels)
    EXPECT_NE(svg.find("rtrl-train: " + label + ": 16 seeds"), std::string::npos) << label;
}

// A setting that cannot run is left out with one line before anything
// runs; a study of none is a usage error, and nothing is written.
TEST(Study, SettingsThatCannotRunAreLeftOut) {
  const std::string ring3 = "--ring 3 is the rtrl rule's alone; --method bptt takes a ring of 2";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string heading;
  } cases[] = {
      {{"--method", "rtrl,bptt", "--ring", "2,3"},
       0,
       "rtrl-train: leaving out 4 hidden units, bptt at rate 1, ring 3: " + ring3 + "\n",
       "# study of 3 settings crossed with 2 seeds (1-2), 6 trainings, 2 at once"},
      {{"--hidden", "100,129"},
       0,
       "rtrl-train: leaving out 129 hidden units, rtrl at rate 1: bad value '129' for --hidden "
       "(a whole number from 1 to 128 with --method rtrl, whose sensitivities grow with the "
       "cube of the hidden units)\n",
       ""},
      {{"--method", "bptt,uoro", "--ring", "3", "--rate", "1,2"},
       2,
       "rtrl-train: leaving out 4 hidden units, bptt at rate 1, ring 3: " + ring3 +
           "\n"
           "rtrl-train: leaving out 4 hidden units, bptt at rate 2, ring 3: " +
           ring3 +
           "\n"
           "rtrl-train: leaving out 4 hidden units, uoro at rate 1, ring 3: --ring 3 is the rtrl "
           "rule's alone; --method uoro takes a ring of 2\n"
           "rtrl-train: leaving out 4 hidden units, uoro at rate 2, ring 3: --ring 3 is the rtrl "
           "rule's alone; --method uoro takes a ring of 2\n"
           "rtrl-train: no setting of the lists can run\n"
           "Try 'rtrl-train --help' for more information.\n",
       ""},
      // A truncation above 1 is bptt's alone; the tasks cross with the rest.
      {{"--method", "rtrl,uoro", "--truncation", "1,2"},
       0,
       "rtrl-train: leaving out 4 hidden units, rtrl at rate 1, truncation 2: --truncation 2 is "
       "the bptt rule's alone; --method rtrl takes a truncation of 1\n"
       "rtrl-train: leaving out 4 hidden units, uoro at rate 1, truncation 2: --truncation 2 is "
       "the bptt rule's alone; --method uoro takes a truncation of 1\n",
       "# study of 2 settings crossed with 2 seeds (1-2), 4 trainings, 2 at once"},
      {{"--task", "carry,delay", "--method", "bptt", "--ring", "2,3"},
       0,
       "rtrl-train: leaving out 4 hidden units, bptt at rate 1, ring 3, task carry: " + ring3 +
           "\n"
           "rtrl-train: leaving out 4 hidden units, bptt at rate 1, ring 3, task delay: " +
           ring3 + "\n",
       "# study of 2 settings crossed with 2 seeds (1-2), 4 trainings, 2 at once"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += " " + arg;
    SCOPED_TRACE(trace);
    ScratchDir dir;
    std::vector<std::string> args = {
        "--seeds", "1-2", "--examples", "20",    "--report",         "10", "--hidden", "4",
        "--jobs",  "2",   "--quiet",    "--csv", dir.path + "/s.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // --hidden 100,129 runs rtrl at 100 units: fewer examples.
    const RunResult r = sweep(options_of(args));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (!c.heading.empty()) {
      EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.heading);
    }
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(entries(dir.path).empty());
    }
  }
}

// The checkpoints of a study name the setting before the seed, so that two
// settings never share a file; a sweep of one setting keeps its names.
TEST(Study, CheckpointsOfTwoSettingsAreTwoFiles) {
  const struct {
    std::vector<std::string> args;
    std::set<std::string> files;
  } cases[] = {
      {{"--rate", "0.5,1", "--ring", "2,3"},
       {"a-rtrl-rate0.5-hidden2-ring2-seed1.ckpt", "a-rtrl-rate0.5-hidden2-ring2-seed2.ckpt",
        "a-rtrl-rate0.5-hidden2-ring3-seed1.ckpt", "a-rtrl-rate0.5-hidden2-ring3-seed2.ckpt",
        "a-rtrl-rate1-hidden2-ring2-seed1.ckpt", "a-rtrl-rate1-hidden2-ring2-seed2.ckpt",
        "a-rtrl-rate1-hidden2-ring3-seed1.ckpt", "a-rtrl-rate1-hidden2-ring3-seed2.ckpt"}},
      {{"--rate", "0.5"}, {"a-seed1.ckpt", "a-seed2.ckpt"}},
      // add keeps the names it had; another task is named after the ring.
      {{"--task", "add,delay"},
       {"a-rtrl-rate1-hidden2-ring2-seed1.ckpt", "a-rtrl-rate1-hidden2-ring2-seed2.ckpt",
        "a-rtrl-rate1-hidden2-ring2-delay-seed1.ckpt",
        "a-rtrl-rate1-hidden2-ring2-delay-seed2.ckpt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    ScratchDir dir;
    std::vector<std::string> args = {"--seeds",  "1-2",    "--examples",        "20",
                                     "--report", "10",     "--hidden",          "2",
                                     "--quiet",  "--save", dir.path + "/a.ckpt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = sweep(options_of(args));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries(dir.path), c.files);
  }
}

// The lists of the setting's options: each value read as the option alone,
// each kept once; a study takes no --resume or --evaluate, and --validate
// needs a sweep whose seeds it does not share.
TEST(Study, CommaListsOfTheSettingsOptions) {
  const ParsedOptions p =
      parse_train_options({"--method", "bptt,rtrl,bptt", "--rate", "0.5,1e-1", "--hidden", "7"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.methods,
            std::vector<LearningRule>({LearningRule::kBptt, LearningRule::kRtrl}));
  EXPECT_EQ(p.options.rates, std::vector<double>({0.5, 0.1}));
  EXPECT_EQ(p.options.hiddens, std::vector<int>({7}));
  EXPECT_EQ(p.options.method, LearningRule::kBptt) << "the base takes the first";
  EXPECT_TRUE(p.options.Study());
  EXPECT_FALSE(parse_train_options({"--rate", "0.5,0.5"}).options.Study());
  const struct {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{"--hidden", "2,,3"}, "bad value '' for --hidden"},
      {{"--method", "rtrl,sgd"}, "bad value 'sgd' for --method"},
      {{"--ring", "2,9"}, "bad value '9' for --ring"},
      {{"--rate", "1,"}, "bad value '' for --rate"},
      {{"--rate", "1,2", "--resume", "a.ckpt"},
       "--resume takes one setting, and a list of --method, --rate, --hidden, --ring, --task or "
       "--truncation is a study of many"},
      {{"--task", "add,sum"}, "bad value 'sum' for --task (one of add, carry and delay)"},
      {{"--task", "carry,delay", "--resume", "a.ckpt"}, "--resume takes one setting"},
      {{"--method", "bptt", "--truncation", "1,0"},
       "bad value '0' for --truncation (a whole number from 1 to 1024)"},
      {{"--method", "bptt", "--truncation", "2,3", "--evaluate", "a.ckpt"}, "--evaluate"},
      {{"--ring", "2,3", "--evaluate", "a.ckpt"}, "--evaluate"},
      {{"--sort", "end", "--rate", "1"}, "--sort orders the settings side by side"},
      // The held-out seeds: after a sweep, none of its seeds, files of
      // their own.
      {{"--validate", "17-32"},
       "--validate runs the best setting of a sweep over --seeds on held-out seeds, and needs "
       "--seeds"},
      {{"--seeds", "1-16", "--validate", "16-20"},
       "--validate names held-out seeds, and seed 16 is one of --seeds"},
      {{"--seeds", "1-2", "--validate", "3", "--csv", "-"},
       "--validate writes files of its own beside those of --csv and --svg, which cannot be '-'"},
      {{"--summarize", "a.csv", "--validate", "3"},
       "--summarize reads CSV files and takes no --validate"},
      {{"--seeds", "1-2", "--validate", "4-3"}, "bad value '4-3' for --validate"},
      {{"--seeds", "1-2", "--validate", "3", "--resume", "a.ckpt"}, "--validate takes no --resume"},
      // A part of a search: K of N, after --seeds, never with --validate.
      {{"--seeds", "1-2", "--part", "0/3"}, "bad value '0/3' for --part (K/N"},
      {{"--seeds", "1-2", "--part", "4/3"}, "bad value '4/3' for --part"},
      {{"--seeds", "1-2", "--part", "3"}, "bad value '3' for --part"},
      {{"--seeds", "1-2", "--part", "1/100001"}, "bad value '1/100001' for --part"},
      {{"--part", "1/2"}, "--part runs a part of a sweep or study over --seeds, and needs --seeds"},
      {{"--seeds", "1-2", "--part", "1/2", "--validate", "3-4"},
       "--part runs a part of a search, and takes no --validate"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.args[1]);
    const ParsedOptions q = parse_train_options(c.args);
    EXPECT_FALSE(q.ok);
    EXPECT_EQ(q.error.find(c.error), 0u) << q.error;
  }
}

// The best setting: the most seeds at 1, then the earliest median first at
// 1, then the smallest median end (not known after any), then the first.
TEST(Study, TheBestSettingByItsRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double never = std::numeric_limits<double>::infinity();
  auto row = [](int reached, double first, double end) {
    SettingFigures f;
    f.sweep.seeds = 16;
    f.sweep.reached = reached;
    f.sweep.first_median = first;
    f.end_median = end;
    return f;
  };
  const struct {
    const char* name;
    std::vector<SettingFigures> rows;
    size_t best;
  } cases[] = {
      {"most seeds at 1", {row(15, 1000, 0.1), row(16, 9000, 5), row(14, 10, 0)}, 1},
      {"then the earliest median", {row(16, 9000, 0.1), row(16, 2000, 5), row(16, 3000, 1)}, 1},
      {"never after any", {row(2, never, 0.1), row(2, 90000, 5)}, 1},
      {"then the smallest end", {row(3, never, 2), row(3, never, 0.5), row(3, never, 1)}, 1},
      {"an end not known after any", {row(0, never, nan), row(0, never, 9)}, 1},
      {"then the first", {row(4, 500, 1), row(4, 500, 1)}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(best_setting(c.rows), c.best);
  }
}

// A study in N parts: the parts' CSV files, one after another, are the
// study's file, and --summarize of them gives its table of the settings
// side by side and its best, whatever N (more parts than trainings too).
TEST(Study, PartsSummarizedAreTheStudy) {
  ScratchDir dir;
  const std::vector<std::string> study = {
      "--method", "rtrl,bptt",  "--rate", "0.5,1",    "--hidden", "2,6",    "--seeds",
      "1-5",      "--examples", "300",    "--report", "100",      "--quiet"};
  std::vector<std::string> whole = study;
  whole.insert(whole.end(), {"--csv", dir.path + "/whole.csv"});
  const RunResult one = sweep(options_of(whole));
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string side = one.out.substr(one.out.find("# the settings side by side\n"));
  const std::string rows = read_file(dir.path + "/whole.csv");
  for (const int n : {1, 2, 3, 7, 50}) {
    SCOPED_TRACE(::testing::Message() << n << " parts");
    std::vector<std::string> files;
    std::string joined = csv_header();
    for (int k = 1; k <= n; ++k) {
      files.push_back(dir.path + "/part" + std::to_string(k) + ".csv");
      std::vector<std::string> part = study;
      part.insert(part.end(),
                  {"--part", std::to_string(k) + "/" + std::to_string(n), "--csv", files.back()});
      const RunResult r = sweep(options_of(part));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("\n# part " + std::to_string(k) + " of " + std::to_string(n) + ": "),
                std::string::npos)
          << r.out;
      const std::string text = read_file(files.back());
      joined += text.substr(text.find('\n') + 1);
    }
    EXPECT_EQ(without_speed(joined), without_speed(rows));
    TrainOptions s;
    s.summarize = true;
    s.files = files;
    std::FILE* out = std::tmpfile();
    ASSERT_EQ(run_summarize(s, out, out), 0);
    const std::string text = read_stream(out);
    std::fclose(out);
    ASSERT_NE(text.find("# the settings side by side\n"), std::string::npos) << text;
    const std::string summarized = text.substr(text.find("# the settings side by side\n"));
    EXPECT_EQ(summarized.substr(0, summarized.find("# to validate it:")), side);
  }
}

// The parts are runs of trainings in turn that cover them all, each of a
// cost within one training's of an even share.
TEST(Study, PartsAreBalancedByCost) {
  RunSetting small, rtrl32, bptt64;
  small.hidden = 2;
  rtrl32.hidden = 32;
  bptt64.method = LearningRule::kBptt;
  bptt64.hidden = 64;
  const struct {
    const char* name;
    std::vector<RunSetting> trainings;
    int parts;
  } cases[] = {
      {"even", std::vector<RunSetting>(12, small), 4},
      {"mixed", {small, rtrl32, small, bptt64, rtrl32, small, bptt64, small, small, rtrl32}, 3},
      {"one costly", {small, small, rtrl32, small, small}, 2},
      {"more parts than trainings", {small, bptt64, small}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double total = 0, most = 0;
    for (const RunSetting& t : c.trainings) {
      total += training_cost(t);
      most = std::max(most, training_cost(t));
    }
    size_t next = 0;
    for (int k = 1; k <= c.parts; ++k) {
      size_t first = 0, last = 0;
      part_range(c.trainings, k, c.parts, &first, &last);
      EXPECT_EQ(first, next) << "part " << k;
      ASSERT_LE(first, last);
      double cost = 0;
      for (size_t t = first; t < last; ++t) cost += training_cost(c.trainings[t]);
      EXPECT_LE(std::fabs(cost - total / c.parts), most) << "part " << k;
      next = last;
    }
    EXPECT_EQ(next, c.trainings.size());
  }
  EXPECT_EQ(training_cost(rtrl32), 1000000.0 * 32 * 32 * 32 * 32 * 2);
  EXPECT_EQ(training_cost(bptt64), 1000000.0 * 64 * 64 * 2);
}
