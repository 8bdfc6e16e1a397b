// How many threads each step of a file's work takes: one plan, made once a
// file from what --parallel asked and the CPUs, that every step asks.
#ifndef KEYSORT_DRIVER_CREW_THREAD_COUNT_H_
#define KEYSORT_DRIVER_CREW_THREAD_COUNT_H_

#include <cstdint>

// One thread for each this many records at most: below it, starting and
// joining a thread costs more than it saves.
constexpr int32_t kRecordsPerThread = 1 << 16;

// A default line count runs on one thread for each this many bytes at most.
constexpr int32_t kBytesPerCountThread = 256 << 10;

// The smaller of the CPUs this process may run on and its cgroup's CPU
// quota rounded up where one is set; at least 1.
int CpuLimit();

// The CPUs the cgroup quotas of a process allow, rounded up, INT_MAX where
// none is set: `self` is its /proc/PID/cgroup, and the groups are read under
// `root`, as cgroup v2's cpu.max and cgroup v1's cpu.cfs_quota_us over
// cpu.cfs_period_us, in the hierarchy named by its controllers.
int CgroupQuotaCpus(const char* root, const char* self);

// The smaller of `cpus` and one for each kRecordsPerThread records; at
// least 1.
int DefaultThreads(int32_t records, int cpus = CpuLimit());

// Where --parallel=N asks, each step takes exactly N threads, or as many as
// it has work items where it has fewer; by default, the CPUs, or fewer where
// the work is small.
struct ThreadPlan {
  int asked = 0;  // N, or 0 for the default
  int cpus = 0;   // what CpuLimit gave, where asked is 0

  bool Made() const { return asked > 0 || cpus > 0; }
  // The most threads that any step but the fault-in takes: N or the CPUs,
  // at most one a range of the text.
  int Most() const;
  // For the steps that go by ranges of a text of `length` bytes: the line
  // count, the carriage-return drop, the cut and the check. By default, one
  // for each kBytesPerCountThread bytes.
  int ForText(int64_t length) const;
  // For the sort of `records` records, whose largest first group holds
  // `largest`: by default one for each kRecordsPerThread records; one where
  // no group holds two records.
  int ForSort(int32_t records, int32_t largest) const;
  // For the fault-in of a block of `huge_pages` huge pages before a read:
  // one a page, up to N or the CPUs, whatever the ranges; none (0) below
  // `fewest` pages.
  int ForFaultIn(long huge_pages, long fewest) const;
};

// The plan for --parallel=`asked`, 0 for the default: the CPUs are read
// only then.
ThreadPlan PlanThreads(int asked);

#endif  // KEYSORT_DRIVER_CREW_THREAD_COUNT_H_
