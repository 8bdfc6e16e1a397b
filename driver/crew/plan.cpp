// The threads each step takes of the CPUs a process may use.
#include "crew/plan.h"

#include <algorithm>

#include "crew/limits.h"
#include "crew/workers.h"
#include "order/first_split.h"
#include "order/text_ranges.h"

namespace keysort {

int DefaultThreads(int32_t records, int cpus) {
  // The division rounds down, so fewer than kRecordsPerThread records give 0, which the outer max
  // raises to one thread.
  return std::max(std::min(cpus, records / kRecordsPerThread), 1);
}

ThreadPlan PlanThreads(int asked, int cpus) {
  // Just one of the two values is set: a count asked for leaves the CPUs at 0, so the methods
  // below test asked_ before they use cpus_.
  if (asked > 0) return ThreadPlan(asked, 0);
  return ThreadPlan(0, cpus > 0 ? cpus : CpuLimit());
}

int ThreadPlan::Most() const {
  return std::min({asked_ > 0 ? asked_ : cpus_, kMaxRanges, kMaxWorkers});
}

int ThreadPlan::ForText(int64_t length) const {
  if (asked_ > 0) return Most();
  return static_cast<int>(
      std::min<int64_t>(Most(), 1 + length / kBytesPerCountThread));
}

int ThreadPlan::ForSort(int32_t records, int32_t largest) const {
  if (largest < 2) return 1;
  return asked_ > 0 ? Most() : DefaultThreads(records, Most());
}

int32_t ThreadPlan::ForScratch(const int32_t* sizes, int workers,
                               int32_t records) const {
  // The first size counts whatever its share; later ones are added until one would pass
  // kScratchShare of the records, a limit that a count asked for lifts.
  int32_t scratch = sizes[0];
  for (int t = 1; t < std::min(workers, kWeightCount); ++t) {
    if (asked_ == 0 && int64_t{scratch + sizes[t]} * kScratchShare.den >
                           int64_t{records} * kScratchShare.num)
      break;
    scratch += sizes[t];
  }
  return scratch;
}

int ThreadPlan::ForFirstParts(int workers, const int32_t* part_sizes, int parts,
                              int32_t scratch) const {
  int fit = 0;
  // With parts of 5, 4 and 3, three workers and a scratch of 9, `used` runs 5, 9, 12; the break
  // skips the increment, so 2 fit.
  for (int32_t used = 0; fit < std::min(workers, parts); ++fit) {
    used += part_sizes[fit];
    if (used > scratch) break;
  }
  return std::max(fit, 1);
}

int ThreadPlan::ForTouch(int sort_workers, int ranges) const {
  const int touch = std::max(sort_workers, ranges);
  return touch < 2 ? 0 : touch;
}

int ThreadPlan::ForFaultIn(long huge_pages) const {
  if (huge_pages < kCrewFaultPages) return 0;
  // Capped by the pages too, so that no worker is left without one.
  const int crew = static_cast<int>(
      std::min<long>({asked_ > 0 ? asked_ : cpus_, kMaxWorkers, huge_pages}));
  return crew < 2 ? 0 : crew;
}

int ThreadPlan::ForBucket(int64_t length, int runs) const {
  // Rounds down, so that each thread's share averages at least kMinSlice a run; `runs` must not be
  // 0.
  return static_cast<int>(std::max<int64_t>(
      std::min<int64_t>(Most(), length / (runs * kMinSlice)), 1));
}

int ThreadPlan::ForMerge() const { return std::min(Most(), 2); }

int ThreadPlan::ForWrite(int sort_workers, int slots, int chunks) const {
  return std::min({sort_workers, slots, chunks + 1});
}

}  // namespace keysort
