// How many threads each step of a file's work takes: one plan, made once a
// file from what --parallel asked and the CPUs, that every step asks.
#ifndef KEYSORT_DRIVER_CREW_PLAN_H_
#define KEYSORT_DRIVER_CREW_PLAN_H_

#include <cstdint>

#include "crew/limits.h"

namespace keysort {

// One thread for each this many records at most: below it, starting and
// joining a thread costs more than it saves.
constexpr int32_t kRecordsPerThread = 1 << 16;

// A default line count runs on one thread for each this many bytes at most.
constexpr int32_t kBytesPerCountThread = 256 << 10;

// A bucket's part takes at least this many bytes of each run on average:
// a smaller one costs more to find than to merge.
constexpr int64_t kMinSlice = 64 << 10;

// The smaller of `cpus` and one for each kRecordsPerThread records; at
// least 1.
int DefaultThreads(int32_t records, int cpus = CpuLimit());

// A block of this many huge pages or more is faulted in by a crew before
// the read: the kernel clears each page as it is first written, one thread
// far more slowly than the read copies.
constexpr long kCrewFaultPages = 8;

// The most of the records that a default crew's scratch holds beyond the
// largest first group: each entry costs 20 bytes (a pack, both scratch
// tables), so three eighths of the records cost 7.5 bytes a line.
struct ScratchShare {
  int64_t num, den;
};
constexpr ScratchShare kScratchShare{3, 8};

// How many threads each step of a file's work takes, and the one place that
// decides it. Where --parallel=N asks, each step takes exactly N threads, or
// as many as it has work items where it has fewer; by default, the CPUs, or
// fewer where the work is small. Made once a file by PlanThreads and passed
// by const reference to every step.
class ThreadPlan {
 public:
  // For --parallel=`asked`, 0 for the default, on `cpus` CPUs.
  ThreadPlan(int asked, int cpus) : asked_(asked), cpus_(cpus) {}

  // One thread for every step: for a look at a text's first lines.
  ThreadPlan One() const { return ThreadPlan(1, 1); }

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
  // The scratch entries the sort's `workers` take: the largest first groups,
  // one a worker, their sizes in sizes[0, kWeightCount) largest first. By
  // default it grows only while it holds at most kScratchShare of the
  // records, or the largest group alone, as on one thread, so that threads
  // cost a few bytes a line; --parallel=N takes its N whatever they cost.
  int32_t ForScratch(const int32_t* sizes, int workers, int32_t records) const;
  // Of the sort's `workers`, as many as have their first parts, whose
  // sizes part_sizes[0, parts) are largest first, fit in `scratch` entries
  // together; at least one.
  int ForFirstParts(int workers, const int32_t* part_sizes, int parts,
                    int32_t scratch) const;
  // For the first touch of the tables, by the sort's `sort_workers` and the
  // count's `ranges`: the larger, or 0, no touch, where both are one.
  int ForTouch(int sort_workers, int ranges) const;
  // For the fault-in of a block of `huge_pages` huge pages before a read:
  // one a page, up to N or the CPUs, whatever the ranges; 0, no fault-in,
  // below kCrewFaultPages pages or where that is one thread.
  int ForFaultIn(long huge_pages) const;
  // For the write of `chunks` chunks into `slots` slots: the writing thread
  // and a gatherer for each other slot, no more than the sort's
  // `sort_workers` and no more than the chunks need.
  int ForWrite(int sort_workers, int slots, int chunks) const;
  // For the merge of a bucket of `length` bytes in `runs` runs, cut into a
  // part a thread: one for each kMinSlice bytes a run, up to Most(); at
  // least one.
  int ForBucket(int64_t length, int runs) const;
  // For a merge of streams: the merging thread and one that writes what it
  // gathered, or the one thread alone.
  int ForMerge() const;

 private:
  int asked_;  // N, or 0 for the default
  int cpus_;   // what CpuLimit gave, where asked_ is 0
};

// The plan for --parallel=`asked`, 0 for the default, the one maker of
// plans: `cpus` where given, else CpuLimit(), read only for the default.
ThreadPlan PlanThreads(int asked, int cpus = 0);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_PLAN_H_
