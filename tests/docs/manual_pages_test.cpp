// The manual pages against the programs' tables of options: every option of
// a program's table has its entry in the OPTIONS section of the program's
// page, with the same name of its value (or none), and the page has no entry
// for an option that the table does not hold.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "network/learning_rules.h"
#include "train/cli/options.h"

#ifndef RTRL_MAN_DIR
#error "RTRL_MAN_DIR must name the folder of the built manual pages"
#endif

namespace {

// An option entry of a page: the tag line of a .TP paragraph in OPTIONS,
// ".B \-\-name" or ".BI \-\-name " VALUE"".
struct PageOption {
  std::string value;  // empty: takes none
  int line;
};

std::string unescaped(std::string text) {
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
  return text;
}

// The option entries of a page by name; a name given twice is reported
// through *faults.
std::map<std::string, PageOption> page_options(const std::string& page,
                                               std::vector<std::string>* faults) {
  std::map<std::string, PageOption> options;
  std::istringstream in(page);
  std::string line, section;
  bool tag_next = false;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.rfind(".SH ", 0) == 0) {
      section = line.substr(4);
      tag_next = false;
      continue;
    }
    if (line == ".TP" || line.rfind(".TP ", 0) == 0) {
      tag_next = true;
      continue;
    }
    if (!tag_next) continue;
    tag_next = false;
    if (section != "OPTIONS") continue;
    bool with_value = line.rfind(".BI ", 0) == 0;
    if (!with_value && line.rfind(".B ", 0) != 0) continue;
    std::string rest = unescaped(line.substr(with_value ? 4 : 3));
    if (rest.rfind("--", 0) != 0) continue;
    size_t end = rest.find(' ');
    std::string name = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    std::string value;
    if (with_value && end != std::string::npos) {
      value = rest.substr(end + 1);
      // " N": the value's name, quoted with the blank that sets it apart.
      if (value.size() >= 3 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    }
    if (options.count(name) != 0)
      faults->push_back("--" + name + " has two entries (lines " +
                        std::to_string(options[name].line) + " and " + std::to_string(number) +
                        ")");
    options[name] = PageOption{value, number};
  }
  return options;
}

std::string read_page(const std::string& name) {
  std::ifstream file(std::string(RTRL_MAN_DIR) + "/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct ProgramPage {
  const char* page;
  const std::vector<OptionSpec>& (*table)();
};

class ManualPage : public testing::TestWithParam<ProgramPage> {};

TEST_P(ManualPage, HasTheOptionsOfTheTable) {
  const std::string page = read_page(GetParam().page);
  ASSERT_FALSE(page.empty()) << "no page " << GetParam().page << " in " << RTRL_MAN_DIR;
  std::vector<std::string> faults;
  std::map<std::string, PageOption> documented = page_options(page, &faults);
  for (const std::string& fault : faults) ADD_FAILURE() << GetParam().page << ": " << fault;

  const std::vector<OptionSpec>& table = GetParam().table();
  ASSERT_FALSE(table.empty());
  for (const OptionSpec& option : table) {
    auto entry = documented.find(option.name);
    if (entry == documented.end()) {
      ADD_FAILURE() << GetParam().page << " has no entry for --" << option.name << " under OPTIONS";
      continue;
    }
    EXPECT_EQ(entry->second.value, option.value != nullptr ? option.value : "")
        << GetParam().page << " line " << entry->second.line << ": the value of --" << option.name;
    documented.erase(entry);
  }
  for (const auto& [name, entry] : documented)
    ADD_FAILURE() << GetParam().page << " line " << entry.line << ": --" << name
                  << " is not an option of the program";
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPage,
                         testing::Values(ProgramPage{"rtrl-adder.1", adder_option_table},
                                         ProgramPage{"rtrl-train.1", train_option_table}),
                         [](const testing::TestParamInfo<ProgramPage>& info) {
                           return info.index == 0 ? std::string("RtrlAdder")
                                                  : std::string("RtrlTrain");
                         });

// The reader itself, on a page made up for it: the entries of OPTIONS only,
// with their values, and a name given twice.
TEST(ManualPageReader, TakesTheEntriesOfOptionsAlone) {
  const std::string page =
      ".SH DESCRIPTION\n.TP\n.B \\-\\-not\\-here\n.SH OPTIONS\n.TP\n.BI \\-\\-examples \" N\"\ntext\n"
      ".TP 8\n.B \\-\\-quiet\n.TP\n.B plain\n.PP\n.B \\-\\-in\\-text\n.TP\n.B \\-\\-quiet\n"
      ".SH EXIT STATUS\n.TP\n.B \\-\\-after\n";
  std::vector<std::string> faults;
  std::map<std::string, PageOption> options = page_options(page, &faults);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options["examples"].value, "N");
  EXPECT_EQ(options["examples"].line, 6);
  EXPECT_EQ(options["quiet"].value, "");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0], "--quiet has two entries (lines 9 and 15)");
}

// The names that the entry of --method lists, in order: the ".B name" tags
// of the list between its .RS and .RE.
std::vector<std::string> listed_rules(const std::string& page) {
  std::vector<std::string> names;
  std::istringstream in(page);
  std::string line;
  bool in_entry = false, in_list = false;
  while (std::getline(in, line)) {
    if (line.rfind(".BI \\-\\-method ", 0) == 0) in_entry = true;
    if (!in_entry) continue;
    if (line == ".RS") in_list = true;
    if (line == ".RE") break;
    if (in_list && line.rfind(".B ", 0) == 0) names.push_back(line.substr(3));
  }
  return names;
}

// The page of rtrl-train lists under --method every rule of the registry,
// in its order, and no other.
TEST(ManualPage, RtrlTrainListsTheRulesOfTheRegistry) {
  const std::string page = read_page("rtrl-train.1");
  ASSERT_FALSE(page.empty()) << "no page rtrl-train.1 in " << RTRL_MAN_DIR;
  std::vector<std::string> registry;
  for (const LearningRuleInfo& info : kLearningRules) registry.push_back(info.name);
  EXPECT_EQ(listed_rules(page), registry);
}

// The reader of that list, on a page made up for it: the tags between .RS
// and .RE of the entry of --method alone.
TEST(ManualPageReader, TakesTheRulesOfMethodAlone) {
  const std::string page =
      ".TP\n.BI \\-\\-ring \" R\"\n.RS\n.B two\n.RE\n.TP\n.BI \\-\\-method \" NAME\"\n"
      "The rule:\n.RS\n.TP 7\n.B first\nits text\n.TQ\n.B second\n.RE\n.B after\n";
  EXPECT_EQ(listed_rules(page), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
