// The radix sort on a crew of workers. The parts left to order after the
// first split are independent, so each is ordered whole by one worker,
// largest first; a part that holds too many of the records to share out is
// first split one position further on the calling thread. Every part ends
// in the same order whoever orders it, and a split is the step the sort
// itself takes, so the output is the same on any number of threads.
#ifndef KEYSORT_DRIVER_CREW_SORT_H_
#define KEYSORT_DRIVER_CREW_SORT_H_

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "crew/plan.h"
#include "crew/tables.h"
#include "crew/trace.h"
#include "crew/workers.h"
#include "order/first_split.h"
#include "order/radix_sort.h"
#include "order/text.h"
#include "order/text_ranges.h"

namespace keysort {

// The parts of a crew's sort, largest first.
template <typename Keys, typename Offset>
class CrewParts {
 public:
  using Sorter = RadixSorter<Keys, Offset>;
  using Part = typename Sorter::Part;
  // Parts split on the calling thread at most; each split adds up to
  // kWeightCount.
  static constexpr int kMaxParts = 4 * kWeightCount;

  // What is left to order of each first group, from where each ends.
  void Take(const int32_t* ends, const Sorter& sorter) {
    count_ = 0;
    for (int w = 0, lo = 0; w < kWeightCount; lo = ends[w++]) {
      Part left = sorter.FirstGroup(lo, ends[w], w);
      if (left.Size() > 1) parts_[count_++] = left;
    }
    Order();
  }

  // Splits the largest part by `sorter` while it holds more than `most`
  // records and the split can go on.
  void SplitLargest(int32_t most, Sorter* sorter) {
    Part* const split = split_;
    while (count_ > 0 && parts_[0].Size() > most &&
           Sorter::Splittable(parts_[0]) &&
           count_ - 1 + kWeightCount <= kMaxParts) {
      const int made = sorter->SplitIntoParts(parts_[0], split);
      parts_[0] = parts_[--count_];
      std::copy(split, split + made, parts_ + count_);
      count_ += made;
      Order();
    }
  }

  // The sizes of the first `most` parts, at most, into sizes[]; returns how
  // many.
  int Sizes(int most, int32_t* sizes) const {
    const int n = std::min(most, count_);
    for (int p = 0; p < n; ++p) sizes[p] = parts_[p].Size();
    return n;
  }

  const Part* parts() const { return parts_; }
  int count() const { return count_; }

 private:
  // Largest first; equal sizes in slot order, so that the order is the
  // same whatever came before.
  void Order() {
    std::sort(parts_, parts_ + count_, [](const Part& a, const Part& b) {
      return a.Size() != b.Size() ? a.Size() > b.Size() : a.lo < b.lo;
    });
  }

  Part parts_[kMaxParts];
  Part split_[kWeightCount];
  int count_ = 0;
};

template <typename Keys, typename Offset>
struct CrewSort {
  const TextRecords<Offset>& records;
  const SortTables& tables;
  const Keys& keys;
  const CrewTables& crew;
  const CrewParts<Keys, Offset>& parts;
  std::atomic<int> taken{0};  // parts taken past the crew's first ones

  // Worker t orders part t, then whichever is next.
  static void Task(void* context, int worker, int crew_size) {
    auto& task = *static_cast<CrewSort*>(context);
    const auto* parts = task.parts.parts();
    int32_t offset = 0;
    for (int t = 0; t < worker; ++t) offset += parts[t].Size();
    const SortTables own{task.tables.order, task.crew.scratch + offset,
                         task.tables.packs + offset,
                         task.crew.packs_scratch + offset,
                         task.crew.counters + worker * kWeightCount};
    RadixSorter<Keys, Offset> sorter(task.records, own, task.keys);
    for (int p = worker; p < task.parts.count();
         p = crew_size + task.taken.fetch_add(1, std::memory_order_relaxed))
      sorter.SortPart(parts[p]);
  }
};

// Orders the records by their keys' weights as `keys` gives them, the lower
// weight first; a position past a key's end weighs 0. Records with equal
// keys keep their input order. Goes on from the first split that the cut
// made in `tables`, `ends` where each first group ends, on up to
// crew.workers threads, as many of them as `plan` lets the first parts'
// scratch hold; afterwards `order` holds the record numbers in output
// order. A part of more than twice a worker's share is split first, with
// the first worker's tables, which hold the largest first group.
template <typename Keys, typename Offset>
void CrewRadixSort(const TextRecords<Offset>& records, const SortTables& tables,
                   const Keys& keys, const CrewTables& crew,
                   const ThreadPlan& plan, const int32_t* ends) {
  const SortTables first{tables.order, crew.scratch, tables.packs,
                         crew.packs_scratch, crew.counters};
  RadixSorter<Keys, Offset> sorter(records, first, keys);
  // Off the stack, as the crew's own arrays are: about 20 KiB.
  static CrewParts<Keys, Offset> parts;
  {
    const TracePhase noted("first split");
    parts.Take(ends, sorter);
    parts.SplitLargest(2 * (records.count / crew.workers), &sorter);
  }
  int32_t sizes[kMaxRanges];  // the most workers a plan gives the sort
  const int workers = plan.ForFirstParts(
      crew.workers, sizes, parts.Sizes(crew.workers, sizes), crew.scratch_size);
  CrewSort<Keys, Offset> task{records, tables, keys, crew, parts};
  WorkOnCrew(workers, CrewSort<Keys, Offset>::Task, &task, "part sorts");
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_SORT_H_
