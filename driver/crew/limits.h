// What the process may take of the machine: its CPUs and its memory, each
// the smallest of what the machine has, what its cgroup allows and what its
// own limits say.
#ifndef KEYSORT_DRIVER_CREW_LIMITS_H_
#define KEYSORT_DRIVER_CREW_LIMITS_H_

#include <cstdint>

namespace keysort {

// The smaller of the CPUs this process may run on and its cgroup's CPU
// quota rounded up where one is set; at least 1.
int CpuLimit();

// The CPUs the cgroup quotas of a process allow, rounded up, INT_MAX where
// none is set: `self` is its /proc/PID/cgroup, and the groups are read under
// `root`, as cgroup v2's cpu.max and cgroup v1's cpu.cfs_quota_us over
// cpu.cfs_period_us, in the hierarchy named by its controllers.
int CgroupQuotaCpus(const char* root, const char* self);

// The machine's physical memory in bytes.
int64_t PhysicalMemory();

// The bytes the cgroups of a process allow it, INT64_MAX where none sets a
// limit: the smallest of cgroup v2's memory.max and cgroup v1's
// memory.limit_in_bytes, read under `root` as CgroupQuotaCpus reads them.
int64_t CgroupMemoryLimit(const char* root, const char* self);

// The memory this process can have for its text and tables: the smallest of
// physical memory, its cgroup's limit and the address space RLIMIT_AS
// leaves beside what it maps already and the stacks of `threads` workers.
int64_t MemoryLimit(int threads);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_LIMITS_H_
