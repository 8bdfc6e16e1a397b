// Texts of hundreds of megabytes past their budget: several hundred runs
// to the bytes of the sort in memory, and a file of four times a larger
// budget within it. Release builds only.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>

#include "runs_fixture.h"

namespace {

// Several hundred runs, past a budget of a few runs' index, to the bytes of
// the sort in memory; a file of four times a larger budget within it.
class LargeRunsTest : public RunsTest {
 protected:
  void SetUp() override {
#if defined(KEYSORT_SANITIZED) || !defined(NDEBUG)
    GTEST_SKIP() << "texts of hundreds of megabytes are for the release build";
#endif
    if (Wrapped())
      GTEST_SKIP() << "texts of hundreds of megabytes are too slow";
    RunsTest::SetUp();
  }
};

TEST_F(LargeRunsTest, SeveralHundredRunsGiveTheBytesOfTheSortInMemory) {
  WriteFile(Path("in"), Dictionary(int64_t{560} << 20, Shape{false, true, 12}));
  ExpectRunsGiveTheSortInMemory({}, "--memory=16M", 200, true);
  ExpectRunsGiveTheSortInMemory({"--unique"}, "--memory=16M", 200, true);
}

TEST_F(LargeRunsTest, AFileOfFourTimesALargerBudgetStaysWithinIt) {
  constexpr int64_t kBudget = 128 << 20;
  WriteFile(Path("in"), Dictionary(4 * kBudget, Shape{false, true, 20}));
  // A child's peak counts what it held before its exec: this process's
  // pages, which go back first.
  malloc_trim(0);
  Child child = Start({"--memory=128M", "in"});
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(child.pid, &status, 0, &usage), child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << ReadFile(child.err);
  EXPECT_LE(usage.ru_maxrss * int64_t{1024}, kBudget + (32 << 20));
}

}  // namespace
