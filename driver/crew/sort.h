// The radix sort on a crew of workers. The parts left to order after the
// first split are independent, so each is ordered whole by one worker,
// largest first; a part that holds too many of the records to share out is
// first split one position further on the calling thread, and where the
// scratch holds the first parts of fewer than half the workers, the largest
// parts are split on, on the crew, until all of them fit. Every part ends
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
  // Parts split at most; each split adds up to kWeightCount.
  static constexpr int kMaxParts = 16 * kWeightCount;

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

  // How many of the largest parts, at most `most`, may be split side by
  // side: each larger than `least` and splittable, and room left for all
  // that their splits may make.
  int SplittableAtOnce(int most, int32_t least) const {
    int n = 0;
    while (n < std::min(most, count_) && parts_[n].Size() > least &&
           Sorter::Splittable(parts_[n]) &&
           count_ - (n + 1) + (n + 1) * kWeightCount <= kMaxParts)
      ++n;
    return n;
  }

  // The first `split` parts replaced by what their splits made: made[i]
  // holds made_count[i] parts of the split of part i.
  void Replace(int split, const Part (*made)[kWeightCount],
               const int* made_count) {
    std::copy(parts_ + split, parts_ + count_, parts_);
    count_ -= split;
    for (int i = 0; i < split; ++i) {
      std::copy(made[i], made[i] + made_count[i], parts_ + count_);
      count_ += made_count[i];
    }
    Order();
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

// Worker t's own tables: those of the crew's first parts, part t's after
// the parts before it, as the parts' sizes `sizes` lay them out.
inline SortTables WorkerTables(const SortTables& tables, const CrewTables& crew,
                               const int32_t* sizes, int worker) {
  int32_t offset = 0;
  for (int t = 0; t < worker; ++t) offset += sizes[t];
  return SortTables{tables.order, crew.scratch + offset, tables.packs + offset,
                    crew.packs_scratch + offset,
                    crew.counters + worker * kWeightCount};
}

// Worker t splits part t one position further, in its own tables.
template <typename Keys, typename Offset>
struct CrewSplit {
  using Part = typename RadixSorter<Keys, Offset>::Part;
  const TextRecords<Offset>& records;
  const SortTables& tables;
  const Keys& keys;
  const CrewTables& crew;
  const Part* parts;
  const int32_t* sizes;
  Part (*made)[kWeightCount];
  int* made_count;

  static void Task(void* context, int worker, int) {
    auto& task = *static_cast<CrewSplit*>(context);
    RadixSorter<Keys, Offset> sorter(
        task.records, WorkerTables(task.tables, task.crew, task.sizes, worker),
        task.keys);
    task.made_count[worker] =
        sorter.SplitIntoParts(task.parts[worker], task.made[worker]);
  }
};

// Where the scratch holds the first parts of fewer workers than the crew
// has, as where a few first letters begin most words, splits the largest
// parts on down to a worker's share of the scratch, on the crew, as many at
// once as the scratch holds side by side, so that more of them fit: the
// same scratch, and the same order, since a split is the sort's own step.
// Returns how many workers' first parts fit.
template <typename Keys, typename Offset>
int SplitOnTheCrew(const TextRecords<Offset>& records, const SortTables& tables,
                   const Keys& keys, const CrewTables& crew,
                   const ThreadPlan& plan, CrewParts<Keys, Offset>* parts) {
  using Part = typename RadixSorter<Keys, Offset>::Part;
  static Part made[kMaxRanges][kWeightCount];  // off the stack: 768 KiB
  int made_count[kMaxRanges];
  int32_t sizes[kMaxRanges];
  const int32_t share = std::max(crew.scratch_size / crew.workers, 1);
  auto fitting = [&] {
    return plan.ForFirstParts(crew.workers, sizes,
                              parts->Sizes(crew.workers, sizes),
                              crew.scratch_size);
  };
  // A split takes its records' packs again, which the part sorts take once
  // more: it pays only where fewer than half the crew's workers fit, and
  // then goes on until all of them do.
  int fit = fitting();
  if (2 * fit >= crew.workers) return fit;
  for (; fit < crew.workers; fit = fitting()) {
    const int split = std::min(fit, parts->SplittableAtOnce(fit, share));
    if (split == 0) break;
    CrewSplit<Keys, Offset> task{records,        tables, keys, crew,
                                 parts->parts(), sizes,  made, made_count};
    // A crew smaller than asked splits the parts it has workers for.
    const int ran =
        WorkOnCrew(split, CrewSplit<Keys, Offset>::Task, &task, "crew split");
    parts->Replace(ran, made, made_count);
  }
  return fit;
}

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
  const int workers = SplitOnTheCrew(records, tables, keys, crew, plan, &parts);
  CrewSort<Keys, Offset> task{records, tables, keys, crew, parts};
  WorkOnCrew(workers, CrewSort<Keys, Offset>::Task, &task, "part sorts");
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_SORT_H_
