// The radix sort on a crew of workers: the first split's groups are
// independent, so each is ordered whole by one worker, largest first. Every
// group ends in the same order whoever orders it, so the output is the same
// on any number of threads.
#ifndef KEYSORT_DRIVER_CREW_SORT_H_
#define KEYSORT_DRIVER_CREW_SORT_H_

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "first_split.h"
#include "radix_sort.h"
#include "text.h"
#include "text_ranges.h"
#include "workers.h"

// A group of the first split: slots [lo, hi) of weight w.
struct FirstGroup {
  int32_t lo, hi;
  int weight;
  int32_t Size() const { return hi - lo; }
};

// The groups of two records or more, largest first, from where each group
// ends; returns how many.
inline int FirstGroups(const int32_t* ends, FirstGroup* groups) {
  int count = 0;
  for (int w = 0, lo = 0; w < kWeightCount; lo = ends[w++])
    if (ends[w] - lo > 1) groups[count++] = {lo, ends[w], w};
  std::stable_sort(groups, groups + count,
                   [](const FirstGroup& a, const FirstGroup& b) {
                     return a.Size() > b.Size();
                   });
  return count;
}

// What a sort's crews own. `most` threads at most run any step, the line
// count's crew first, on `ranges` of the text; the sort's crew then has
// `workers`, and worker t's scratch tables hold group t, the t-th largest,
// and so every group that comes after the crew's first ones.
struct CrewTables {
  int most;
  int workers;
  TextRanges ranges;
  int32_t* scratch;           // the workers' slices, in turn
  WeightPack* packs_scratch;  // likewise
  int32_t* counters;          // kWeightCount for each of `most` threads
  char* alt_stacks;           // kWorkerAltStackSize for each but the first
};

template <typename Keys>
struct CrewSort {
  const Records& records;
  const SortTables& tables;
  const Keys& keys;
  const CrewTables& crew;
  const FirstGroup* groups;
  int count;
  std::atomic<int> taken{0};  // groups taken past the crew's first ones

  // Worker t orders group t, then whichever is next.
  static void Job(void* context, int worker, int crew_size) {
    auto& job = *static_cast<CrewSort*>(context);
    int32_t offset = 0;
    for (int t = 0; t < worker; ++t) offset += job.groups[t].Size();
    const SortTables own{job.tables.order, job.crew.scratch + offset,
                         job.tables.packs, job.crew.packs_scratch + offset,
                         job.crew.counters + worker * kWeightCount};
    RadixSorter<Keys> sorter(job.records, own, job.keys);
    for (int g = worker; g < job.count;
         g = crew_size + job.taken.fetch_add(1, std::memory_order_relaxed)) {
      const FirstGroup& group = job.groups[g];
      sorter.SortFirstGroup(group.lo, group.hi, group.weight);
    }
  }
};

// Orders every first group, as RadixSort does, on up to crew.workers
// threads. `ends` is where each first group ends.
template <typename Keys>
void CrewRadixSort(const Records& records, const SortTables& tables,
                   const Keys& keys, const CrewTables& crew,
                   const int32_t* ends) {
  FirstGroup groups[kWeightCount];
  const int count = FirstGroups(ends, groups);
  CrewSort<Keys> job{records, tables, keys, crew, groups, count};
  RunWorkers(std::min(crew.workers, std::max(count, 1)), CrewSort<Keys>::Job,
             &job, crew.alt_stacks);
}

#endif  // KEYSORT_DRIVER_CREW_SORT_H_
