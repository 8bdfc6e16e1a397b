// How many threads a sort starts by default.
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

#endif  // KEYSORT_DRIVER_CREW_THREAD_COUNT_H_
