// The crew: which threads run a task, and that they are the same from one
// task to the next.
#include "crew/workers.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

// The tests speak the tool's own names.
using namespace keysort;

namespace {

// What each worker saw of one task: its thread and the crew's size.
struct Seen {
  std::vector<long> thread = std::vector<long>(kMaxWorkers, 0);
  std::vector<int> crew = std::vector<int>(kMaxWorkers, 0);
  std::atomic<int> calls{0};

  static void Task(void* context, int worker, int crew) {
    auto& seen = *static_cast<Seen*>(context);
    seen.thread[worker] = syscall(SYS_gettid);
    seen.crew[worker] = crew;
    seen.calls.fetch_add(1);
  }
};

// Runs a task on up to `wanted` workers; checks that each of the crew ran it
// once, knowing the crew's size, the calling thread as worker 0, each on a
// thread of its own; returns the workers' threads.
std::vector<long> Threads(int wanted) {
  Seen seen;
  const int crew = WorkOnCrew(wanted, Seen::Task, &seen);
  EXPECT_EQ(crew, std::clamp(wanted, 1, kMaxWorkers));
  EXPECT_EQ(seen.calls.load(), crew);
  EXPECT_EQ(seen.thread[0], syscall(SYS_gettid));
  for (int w = 0; w < crew; ++w) EXPECT_EQ(seen.crew[w], crew) << w;
  std::vector<long> threads(seen.thread.begin(), seen.thread.begin() + crew);
  EXPECT_EQ(std::set<long>(threads.begin(), threads.end()).size(),
            threads.size());
  return threads;
}

TEST(WorkersTest, ACrewOfOneIsTheCallingThread) {
  EXPECT_EQ(Threads(1), std::vector<long>{syscall(SYS_gettid)});
  EXPECT_EQ(Threads(0).size(), 1u);
}

// Threads are made once and wait between tasks: a smaller crew takes the
// first of them, a larger one adds threads behind them.
TEST(WorkersTest, EachWorkerKeepsItsThreadFromJobToJob) {
  const std::vector<long> four = Threads(4);
  EXPECT_EQ(Threads(4), four);
  const std::vector<long> two = Threads(2);
  EXPECT_EQ(two, std::vector<long>(four.begin(), four.begin() + 2));
  const std::vector<long> nine = Threads(9);
  EXPECT_EQ(std::vector<long>(nine.begin(), nine.begin() + 4), four);
  EXPECT_EQ(Threads(9), nine);
  TakeWorkersSignals();
  EXPECT_EQ(Threads(9), nine);
}

TEST(WorkersTest, NoCrewIsLargerThanTheMost) {
  EXPECT_EQ(Threads(kMaxWorkers + 1).size(), size_t{kMaxWorkers});
}

}  // namespace
