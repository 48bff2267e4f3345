// The names of the suite's own cases: short enough that every line of a
// ctest run fits a window of 100 columns, and a readable name for every
// parameterised case.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// A ctest line is "121/125 Test #108: " (19 columns), the name padded with
// dots to the longest name and four more, then "   Passed    5.53 sec" (21).
constexpr size_t kLongestName = 100 - 19 - 4 - 21;

TEST(TestNames, FitTheCtestLineAndNameEveryParameter) {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      const std::string name = std::string(suite.name()) + "." + info.name();
      EXPECT_LE(name.size(), kLongestName) << name << ": a shorter name keeps ctest in 100 columns";
      if (info.value_param() != nullptr) {
        // Without a name generator the case is named by its index alone.
        const std::string last = name.substr(name.rfind('/') + 1);
        bool digits_only = !last.empty();
        for (char c : last)
          digits_only = digits_only && std::isdigit(static_cast<unsigned char>(c));
        EXPECT_FALSE(digits_only) << name << ": give the parameterised case a name";
      }
    }
  }
}

}  // namespace
