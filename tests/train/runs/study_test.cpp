// A study: settings of comma lists crossed with seeds in one command, each
// training what it is alone, the settings that cannot run left out, the
// files of two settings never shared.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/output/csv.h"
#include "train/runs/settings_table.h"
#include "train/runs/summary.h"

namespace {

// The options of a command line; the test fails when they do not parse.
TrainOptions options_of(const std::vector<std::string>& args) {
  const ParsedOptions parsed = parse_train_options(args);
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return parsed.options;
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

// 2 rules x 3 rates x 2 sizes x 16 seeds in one command: each setting's
// block is the table of its sweep alone, the CSV file every setting's rows
// in turn, the chart a panel a setting, and the settings side by side.
TEST(Study, EachSettingIsItsSweepAlone) {
  ScratchDir dir;
  const std::vector<std::string> base = {"--seeds",  "1-16", "--examples", "300",
                                         "--report", "100",  "--quiet"};
  std::vector<std::string> args = {"--method", "rtrl,bptt",
                                   "--rate",   "0.5,1,2",
                                   "--hidden", "2,3",
                                   "--jobs",   "5",
                                   "--csv",    dir.path + "/study.csv",
                                   "--svg",    dir.path + "/study.svg"};
  args.insert(args.end(), base.begin(), base.end());
  const RunResult study = sweep(options_of(args));
  ASSERT_EQ(study.status, 0) << study.err;
  EXPECT_EQ(study.err, "");
  EXPECT_EQ(study.out.substr(0, study.out.find('\n')),
            "# study of 12 settings crossed with 16 seeds (1-16), 192 trainings, 5 at once");
  std::string csv = csv_header();
  std::vector<std::string> labels;
  for (const char* method : {"rtrl", "bptt"})
    for (const char* rate : {"0.5", "1", "2"})
      for (const char* hidden : {"2", "3"}) {
        const std::string label = std::string("300 examples, ") + hidden + " hidden units, " +
                                  method + " at rate " + rate + ", a row every 100 examples";
        SCOPED_TRACE(label);
        labels.push_back(label);
        std::vector<std::string> alone = {
            "--method", method,   "--rate", rate,    "--hidden",
            hidden,     "--jobs", "3",      "--csv", dir.path + "/alone.csv"};
        alone.insert(alone.end(), base.begin(), base.end());
        const RunResult r = sweep(options_of(alone));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(block_of(study.out, label + ": 16 seeds (1-16)"), summary_part(r.out));
        const std::string rows = read_file(dir.path + "/alone.csv");
        csv += rows.substr(rows.find('\n') + 1);
      }
  EXPECT_EQ(without_speed(read_file(dir.path + "/study.csv")), without_speed(csv));
  const std::string table = study.out.substr(study.out.find("# the settings side by side\n"));
  const std::vector<std::string> lines = split(table, '\n');
  ASSERT_EQ(lines.size(), 2 + labels.size()) << table;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    ScratchDir dir;
    std::vector<std::string> args = {
        "--seeds", "1-2", "--examples", "20",    "--report",         "10", "--hidden", "4",
        "--jobs",  "2",   "--quiet",    "--csv", dir.path + "/s.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // --hidden 100,129 runs rtrl at 100 units: fewer examples.
    const RunResult r = sweep(options_of(args));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (!c.heading.empty()) EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.heading);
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
// each kept once; a study takes no --resume or --evaluate.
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
       "--resume takes one setting, and a list of --method, --rate, --hidden or --ring is a "
       "study of many"},
      {{"--ring", "2,3", "--evaluate", "a.ckpt"}, "--evaluate"},
      {{"--sort", "end", "--rate", "1"}, "--sort orders the settings side by side"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.args[1]);
    const ParsedOptions q = parse_train_options(c.args);
    EXPECT_FALSE(q.ok);
    EXPECT_EQ(q.error.find(c.error), 0u) << q.error;
  }
}
