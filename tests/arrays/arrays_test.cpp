#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "arrays/checked_array.h"
#include "console/console.h"

namespace {

// ---- Resize and Fill as tables of cases -------------------------------

struct VectorResizeCase {
  std::vector<double> before;  // empty with never_sized: default-constructed
  // Separates a vector that has had no Resize from one resized to 0 elements, as before is empty
  // for both.
  bool never_sized;
  int count;
  std::vector<double> after;
};

// What a failure report shows of the case.
void PrintTo(const VectorResizeCase& c, std::ostream* os) {
  *os << (c.never_sized ? std::string("never sized")
                        : std::to_string(c.before.size()) + " elements")
      << ", resized to " << c.count;
}

class VectorResize : public ::testing::TestWithParam<VectorResizeCase> {};

// Builds the vector in its starting state, resizes it once and compares every element with the
// row.
TEST_P(VectorResize, CarriesOverlapZeroesRest) {
  const VectorResizeCase& c = GetParam();
  CVector<double> v;
  if (!c.never_sized) {
    v.Resize(static_cast<int>(c.before.size()));
    for (int x = 0; x < v.size; ++x) v[x] = c.before[x];
  }
  // Kept for comparison after the second Resize. A never-sized vector may have no block yet, hence
  // the null test below.
  double* old_block = v.v;
  v.Resize(c.count);
  ASSERT_EQ(v.size, c.count);
  // Holds for a count of 0 too: an empty vector still owns a block.
  ASSERT_NE(v.v, nullptr);
  if (old_block != nullptr) {
    EXPECT_NE(v.v, old_block) << "a resize takes a fresh block";
  }
  for (int x = 0; x < c.count; ++x) EXPECT_EQ(v[x], c.after[x]) << "element " << x;
}

// The rows cover growing, shrinking, an unchanged size, a first sizing and a resize to nothing.
INSTANTIATE_TEST_SUITE_P(Cases, VectorResize,
                         ::testing::Values(VectorResizeCase{{1, 2, 3}, false, 5, {1, 2, 3, 0, 0}},
                                           VectorResizeCase{{1, 2, 3, 4, 5}, false, 2, {1, 2}},
                                           VectorResizeCase{{1, 2, 3}, false, 3, {1, 2, 3}},
                                           VectorResizeCase{{}, true, 3, {0, 0, 0}},
                                           VectorResizeCase{{7, 8}, false, 0, {}}),
                         [](const ::testing::TestParamInfo<VectorResizeCase>& info) {
                           const VectorResizeCase& c = info.param;
                           // Test names have to be unique and may hold only letters, digits and
                           // underscores, so the first row becomes from3_to5 and the never-sized
                           // one unsized_to3.
                           return (c.never_sized ? std::string("unsized")
                                                 : "from" + std::to_string(c.before.size())) +
                                  "_to" + std::to_string(c.count);
                         });

TEST(VectorResize, ShrinkThenGrowBringsZerosNotDroppedValues) {
  CVector<double> v(4);
  for (int x = 0; x < 4; ++x) v[x] = x + 1.0;
  // This drops 3.0 and 4.0. Growing back to 4 has to give zeros there, not whatever the earlier
  // block held.
  v.Resize(2);
  v.Resize(4);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_EQ(v[2], 0.0);
  EXPECT_EQ(v[3], 0.0);
}

TEST(VectorResize, PointerVectorGrowsWithNulls) {
  CVector<int*> ring;
  int a = 1;
  ring.Resize(1);
  ring[0] = &a;
  // The added slots have to be null, so that code walking the ring can tell an unfilled slot from
  // a stored pointer.
  ring.Resize(3);
  EXPECT_EQ(ring[0], &a);
  EXPECT_EQ(ring[1], nullptr);
  EXPECT_EQ(ring[2], nullptr);
}

TEST(VectorFill, CopiesOnlyTheCommonLeadingElements) {
  CVector<double> shorter(2), longer(4);
  for (int x = 0; x < 4; ++x) longer[x] = 10.0 + x;
  shorter[0] = -1.0;
  shorter[1] = -2.0;
  // The shorter source overwrites two elements: {10, 11, 12, 13} becomes {-1, -2, 12, 13}. Fill
  // leaves the size alone, unlike Resize.
  longer.Fill(shorter);
  EXPECT_EQ(longer.size, 4);
  EXPECT_EQ(longer[0], -1.0);
  EXPECT_EQ(longer[1], -2.0);
  EXPECT_EQ(longer[2], 12.0);
  EXPECT_EQ(longer[3], 13.0);
  // Source and destination are the same object here, and the values have to survive that.
  longer.Fill(longer);
  EXPECT_EQ(longer[2], 12.0);
}

TEST(MatrixResize, TwoByThreeToThreeByTwo) {
  CMatrix m;
  m.Resize(2, 3);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = 10 * i + j + 1;
  // The rows {1, 2, 3} and {11, 12, 13} lose their last column and a zero row is added. Elements
  // keep their row and column: a copy in storage order would wrongly put 3 at [1][0].
  m.Resize(3, 2);
  ASSERT_EQ(m.size1, 3);
  ASSERT_EQ(m.size2, 2);
  const double expected[3][2] = {{1, 2}, {11, 12}, {0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(m[i][j], expected[i][j]) << i << "," << j;
}

TEST(MatrixResize, SameExtentsKeepsValuesInFreshCountedBlocks) {
  CMatrix m;
  m.Resize(3, 4);
  m[2][3] = 5.0;
  double** old_rows = m.v;
  int before = total_allocated;
  m.Resize(3, 4);
  // The counter rises by the full size of the new blocks, with nothing taken off for the old ones:
  // 3 row pointers and 12 doubles, or 24 + 96 = 120 bytes where a pointer has 8.
  EXPECT_EQ(total_allocated - before,
            3 * static_cast<int>(sizeof(double*)) + 3 * 4 * static_cast<int>(sizeof(double)));
  EXPECT_NE(m.v, old_rows);
  EXPECT_EQ(m[2][3], 5.0);
}

TEST(MatrixFill, CopiesTheCommonTopLeftRegion) {
  CMatrix big, small;
  big.Resize(3, 3);
  small.Resize(2, 4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) big[i][j] = 100 + 10 * i + j;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) small[i][j] = -(10 * i + j);
  // The common region is 2 by 3: the fourth column of small has no place in big, and the last row
  // of big keeps 120, 121, 122.
  big.Fill(small);
  const double expected[3][3] = {{0, -1, -2}, {-10, -11, -12}, {120, 121, 122}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(big[i][j], expected[i][j]) << i << "," << j;
  EXPECT_EQ(big.size1, 3);
  EXPECT_EQ(small[1][3], -13.0);
}

TEST(TensorResize, CarriesTheOverlapCountsAndZeroesTheRest) {
  CTensor3 t;
  int before = total_allocated;
  t.Resize(2, 2, 2);
  const int p = static_cast<int>(sizeof(double*));
  // Two levels of pointers and the elements are counted: 2 + 4 pointers and 8 doubles, which makes
  // 16 + 32 + 64 = 112 bytes with 8-byte pointers.
  EXPECT_EQ(total_allocated - before, 2 * p + 2 * 2 * p + 2 * 2 * 2 * 8);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) t[i][j][k] = 100 * i + 10 * j + k + 1;
  // One extent shrinks while the other two grow, so only the 2 by 1 by 2 corner is carried over.
  t.Resize(3, 1, 3);
  ASSERT_EQ(t.size1, 3);
  ASSERT_EQ(t.size2, 1);
  ASSERT_EQ(t.size3, 3);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      // The term for j is absent because only j = 0 is left. For example t[1][0][1] keeps 102,
      // while t[1][0][2] and the whole of t[2] are zero.
      double expected = (i < 2 && k < 2) ? 100 * i + k + 1 : 0.0;
      EXPECT_EQ(t[i][0][k], expected) << i << ",0," << k;
    }
}

// Each block is released before the counter is read, so these checks also show that a release does
// not lower it.
TEST(Allocation, CountsEachFunctionInBytes) {
  int before = total_allocated;
  release_block(new_double(5));
  EXPECT_EQ(total_allocated - before, 40);
  before = total_allocated;
  release_block(new_double_ptr(3));
  EXPECT_EQ(total_allocated - before, 3 * static_cast<int>(sizeof(double*)));
  before = total_allocated;
  release_block(new_double_ptr_ptr(2));
  EXPECT_EQ(total_allocated - before, 2 * static_cast<int>(sizeof(double**)));
  before = total_allocated;
  ::operator delete(operator_new(123));
  EXPECT_EQ(total_allocated - before, 123);
  before = total_allocated;
  CVector<double> uncounted(1000);
  EXPECT_EQ(total_allocated, before) << "vector blocks are not counted";
}

// The kernels load and store rows in 32-byte vectors; a block that starts
// on a cache line keeps those accesses from straddling two lines.
TEST(Allocation, EveryBlockStartsOnACacheLine) {
  auto offset = [](const void* block) { return reinterpret_cast<std::uintptr_t>(block) % 64; };
  // 16 doubles fill two 64-byte lines exactly and 17 spill into a third, while 1 to 5 leave part
  // of a line unused.
  for (int count : {1, 2, 3, 5, 16, 17, 100}) {
    double* d = new_double(count);
    double** p = new_double_ptr(count);
    double*** pp = new_double_ptr_ptr(count);
    CVector<double> v(count);
    CMatrix m;
    // Each row has to start on a line of its own. With 5 columns a row takes 40 bytes, so the next
    // one cannot follow it directly.
    m.Resize(3, count);
    CTensor3 t;
    t.Resize(2, 3, count);
    EXPECT_EQ(offset(d), 0u) << "new_double(" << count << ")";
    EXPECT_EQ(offset(p), 0u) << "new_double_ptr(" << count << ")";
    EXPECT_EQ(offset(pp), 0u) << "new_double_ptr_ptr(" << count << ")";
    EXPECT_EQ(offset(v.v), 0u) << "CVector(" << count << ")";
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(offset(m.v[i]), 0u) << "CMatrix row " << i << " of " << count;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_EQ(offset(t.v[i][j]), 0u) << "CTensor3 row " << i << "," << j << " of " << count;
    // No object owns the three raw blocks, so the loop gives them back itself.
    release_block(d);
    release_block(p);
    release_block(pp);
  }
}

TEST(Allocation, ZeroExtentsHoldABlock) {
  CVector<double> v(0);
  EXPECT_EQ(v.size, 0);
  EXPECT_NE(v.v, nullptr);
  v.Resize(0);
  EXPECT_NE(v.v, nullptr);
}

// ---- The failure paths: exact report and exit status 255 --------------

struct BadIndexCase {
  const char* name;
  // A plain function pointer, so the lambdas of the table capture nothing and each one builds its
  // own container in the child.
  void (*access)();
  const char* report;  // regular expression of the whole error stream
};

// The check's report, then the notice of the abort signal, and nothing else.
#define REPORT(file, expression)                           \
  "^Assertion failed at " file " line [0-9]+: " expression \
  "\n"                                                     \
  "Abnormal program termination: SIGABRT\n$"

const BadIndexCase kBadIndexCases[] = {
    {"vector element size",
     [] {
       CVector<double> v(3);
       v[3] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "index >= 0 && index < size")},
    {"vector element -1",
     [] {
       CVector<double> v(3);
       v[-1] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "index >= 0 && index < size")},
    {"vector of zero elements",
     [] {
       CVector<double> v(0);
       v[0] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "index >= 0 && index < size")},
    {"never-sized vector",
     [] {
       CVector<double> v;
       // The report asked for is that of the range test, so a vector without a Resize has to have
       // size 0 and be stopped before its pointer is used.
       v[0] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "index >= 0 && index < size")},
    {"matrix row size1",
     [] {
       CMatrix m;
       m.Resize(2, 3);
       m[2][0] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "i >= 0 && i < size1")},
    {"matrix column size2",
     [] {
       CMatrix m;
       m.Resize(2, 3);
       m[0][3] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "j >= 0 && j < size2")},
    {"tensor i and k both out, i reported",
     [] {
       CTensor3 t;
       t.Resize(2, 2, 2);
       // Both i = 5 and k = 9 are out of range. The report names i, so the indexes are tested from
       // left to right.
       t[5][0][9] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "i >= 0 && i < size1")},
    {"tensor j",
     [] {
       CTensor3 t;
       t.Resize(2, 2, 2);
       t[0][-1][0] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "j >= 0 && j < size2")},
    {"tensor k",
     [] {
       CTensor3 t;
       t.Resize(2, 2, 2);
       t[1][1][2] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "k >= 0 && k < size3")},
    // The kernels' proxies: each tests its range once when made, and each
    // element through it against its own extent.
    {"vector part past the end",
     [] {
       CVector<double> v(5);
       // From element 2 only 5 - 2 = 3 elements are left. Comparing count with size - first cannot
       // overflow, which first + count could for large arguments.
       v.Part(2, 4);
     },
     REPORT("arrays/checked_array\\.h", "first >= 0 && count >= 0 && count <= size - first")},
    {"element past a vector part",
     [] {
       CVector<double> v(5);
       // This would be v[4], which exists, but the part has only 3 elements and checks against its
       // own extent.
       v.Part(1, 3)[3] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "index >= 0 && index < size")},
    {"matrix row part past the end",
     [] {
       CMatrix m;
       m.Resize(2, 4);
       m[1].Part(3, 2);
     },
     REPORT("arrays/checked_array\\.h", "first >= 0 && count >= 0 && count <= size2 - first")},
    {"tensor row part before the start",
     [] {
       CTensor3 t;
       t.Resize(1, 1, 4);
       t[0][0].Part(-1, 2);
     },
     REPORT("arrays/checked_array\\.h", "first >= 0 && count >= 0 && count <= size3 - first")},
    {"more rows than the matrix has",
     [] {
       CMatrix m;
       m.Resize(3, 4);
       m.View().Rows(4);
     },
     REPORT("arrays/checked_array\\.h", "count >= 0 && count <= size1")},
    {"row past the rows taken",
     [] {
       CMatrix m;
       m.Resize(3, 4);
       // Row 2 exists in the matrix but lies outside the two rows taken.
       m.View().Rows(2)[2][0] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "i >= 0 && i < size1")},
    {"rows from a first row past the end",
     [] {
       CMatrix m;
       m.Resize(3, 4);
       m.View().Rows(2, 2);
     },
     REPORT("arrays/checked_array\\.h", "first >= 0 && count >= 0 && count <= size1 - first")},
    {"row past the rows taken from a first row",
     [] {
       CMatrix m;
       m.Resize(5, 4);
       m.View().Rows(1, 3)[3][0] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "i >= 0 && i < size1")},
    {"columns past the end",
     [] {
       CMatrix m;
       m.Resize(3, 4);
       m.View().Columns(3, 2);
     },
     REPORT("arrays/checked_array\\.h", "first >= 0 && count >= 0 && count <= size2 - first")},
    {"element past the columns taken",
     [] {
       CMatrix m;
       m.Resize(3, 4);
       // Column 2 of the view would be column 3 of the matrix, which exists. The view's own width
       // of 2 decides.
       m.View().Columns(1, 2)[0][2] = 1.0;
     },
     REPORT("arrays/checked_array\\.h", "j >= 0 && j < size2")},
};

TEST(Proxies, PartsRowsAndColumnsReachTheContainersOwnElements) {
  CVector<double> v(5);
  v.Part(1, 3)[2] = 7.0;
  EXPECT_EQ(v[3], 7.0);
  CMatrix m;
  m.Resize(3, 4);
  m.View().Rows(2)[1][3] = 5.0;
  m.View().Rows(1, 2)[1][0] = 4.0;
  m.View().Columns(1, 2)[2][1] = 6.0;
  m[0].Part(2, 2)[0] = 8.0;
  EXPECT_EQ(m[1][3], 5.0);
  EXPECT_EQ(m[2][0], 4.0);
  EXPECT_EQ(m[2][2], 6.0);
  EXPECT_EQ(m[0][2], 8.0);
  CTensor3 t;
  t.Resize(2, 2, 3);
  t[1][0].Part(1, 2)[1] = 9.0;
  EXPECT_EQ(t[1][0][2], 9.0);
}

TEST(CheckedIndexDeathTest, ReportsTheTestAndEndsWithStatus255) {
  // This style starts the test binary afresh for each child and runs it up to the death statement,
  // instead of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const BadIndexCase& c : kBadIndexCases) {
    SCOPED_TRACE(c.name);
    // The handler is installed inside the child, so the test process keeps its own handling of the
    // abort signal.
    EXPECT_EXIT(
        {
          install_abort_handler();
          c.access();
        },
        ::testing::ExitedWithCode(255), c.report);
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// One branch serves compilers with __has_feature, the other those that define
// __SANITIZE_ADDRESS__. Should both apply, the repeated definition is allowed because it is
// identical.
#define RTRL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RTRL_TEST_ASAN 1
#endif

// The death test children may have 256 MiB. Normally an address space limit
// set in the child gives that. AddressSanitizer maps its shadow memory before
// main, far beyond any such limit, which would then refuse it every mapping;
// there the children, which the threadsafe style starts afresh from this
// binary, get the same cap as the sanitizer's largest allocation instead,
// with failed requests coming back empty, through the environment they
// inherit.
class MemoryCap {
 public:
  MemoryCap() {
#ifdef RTRL_TEST_ASAN
    const char* options = std::getenv("ASAN_OPTIONS");
    // An unset variable and an empty one are different states, and the destructor has to restore
    // the right one.
    had_options_ = options != nullptr;
    // Copied into a string, because the setenv below may invalidate the pointer from getenv.
    if (had_options_) saved_ = options;
    std::string capped = saved_ + ":allocator_may_return_null=1:max_allocation_size_mb=256";
    setenv("ASAN_OPTIONS", capped.c_str(), 1);
#endif
  }
  ~MemoryCap() {
#ifdef RTRL_TEST_ASAN
    if (had_options_) {
      setenv("ASAN_OPTIONS", saved_.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
#endif
  }
  // In the child.
  static void Apply() {
#ifndef RTRL_TEST_ASAN
    // Soft and hard limit are both 268435456 bytes. An ordinary process cannot raise a lowered
    // hard limit again, so this must not run in the test process itself.
    rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
#endif
  }

 private:
#ifdef RTRL_TEST_ASAN
  bool had_options_ = false;
  std::string saved_;
#endif
};

// The whole error stream of a child that ran out of memory. The sanitizer
// notes the refused request first.
#ifdef RTRL_TEST_ASAN
const char kOutOfMemoryReport[] =
    "^==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n"
    "Virtual memory exceeded in `new'\n$";
#else
const char kOutOfMemoryReport[] = "^Virtual memory exceeded in `new'\n$";
#endif

// A store to a volatile object has to be carried out, so the pointer written here keeps its
// allocation in the program.
void* volatile escaped_block = nullptr;

TEST(OutOfMemoryDeathTest, ArrayBlockWritesTheMessageEnds255) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Has to exist before the first EXPECT_EXIT, as a child takes over the environment at its start,
  // and lasts until the end of the test.
  MemoryCap cap;
  // Sets the limit first and allocates second, both within the child.
  auto exhaust = [](auto allocate) {
    MemoryCap::Apply();
    allocate();
  };
  // 100000000 doubles need 800 million bytes, about three times what the cap allows.
  EXPECT_EXIT(exhaust([] { new_double(100000000); }), ::testing::ExitedWithCode(255),
              kOutOfMemoryReport);
  // The block escapes, so that the compiler cannot leave out an allocation
  // that nothing reads.
  EXPECT_EXIT(exhaust([] {
                CVector<double> v(100000000);
                escaped_block = v.v;
              }),
              ::testing::ExitedWithCode(255), kOutOfMemoryReport);
  // The plain allocation behind the network objects ends the same way
  // instead of handing an empty block to a constructor.
  EXPECT_EXIT(exhaust([] { operator_new(1ul << 30); }), ::testing::ExitedWithCode(255),
              kOutOfMemoryReport);
}

}  // namespace
