// The radix sort: records ordered by their keys' weights, most significant
// position first, going on from the first split that the cut made.
#ifndef KEYSORT_DRIVER_ORDER_RADIX_SORT_H_
#define KEYSORT_DRIVER_ORDER_RADIX_SORT_H_

#include <cstdint>
#include <cstring>
#include <utility>

#include "order/first_split.h"
#include "order/key_mode.h"
#include "order/short_ranges.h"
#include "order/text.h"

namespace keysort {

// The records are split by their weight at position 0, each group by its
// weight at 1, and so on, each split stable. Every group therefore stays in
// input order, and ties keep their input order, exactly as stable passes
// from the last position to the first would leave them.
//
// Weights travel with the records, a pack of eight with each: a record's
// pack taken at position 8k holds its weights at 8k to 8k + 7. The text is
// read when a pack is taken, every eighth position, so most records are read
// from the text once, front to back.
//
// The packs are kept only for the part being sorted: a sorter takes a part
// into its own tables, the order's slots counted from the part's first, and
// takes its packs afresh there. So the packs and scratch tables hold the
// largest part a sorter is given, not every record.
template <typename Keys, typename Offset>
class RadixSorter {
 public:
  RadixSorter(const TextRecords<Offset>& records, const SortTables& tables,
              Keys keys)
      : records_(records),
        keys_(keys),
        all_order_(tables.order),
        order_(tables.order),
        scratch_(tables.scratch),
        packs_(tables.packs),
        packs_scratch_(tables.packs_scratch),
        next_(tables.counts) {}

  // A range of slots whose records weigh the same at every position before
  // d; empty when nothing is left to order.
  struct Part {
    int32_t lo, hi, d;
    int32_t Size() const { return hi - lo; }
  };

  // What is left to order of the first group of weight w, in slots [lo, hi).
  Part FirstGroup(int32_t lo, int32_t hi, int w) const {
    return GoOn(all_order_, lo, hi, w, 0);
  }

  // Orders a part. The packs and scratch tables must hold it.
  void SortPart(Part part) { SortRange(TakePart(part), true); }

  // Whether SplitIntoParts can take a step on a part: it holds kShortRange
  // slots or more and is short of the depth bound.
  static bool Splittable(Part part) {
    return part.Size() >= kShortRange && part.d < Keys::kMaxDepth;
  }

  // Takes one step of SortPart on a splittable part: splits it by its
  // weights at d and puts what is left to order of each group in
  // parts[0, returned count), at most kWeightCount of them.
  int SplitIntoParts(Part part, Part* parts) {
    int count = 0;
    SplitGroups(TakePart(part), false, [&](Part left, bool, bool) {
      if (left.Size() > 1)
        parts[count++] = {part.lo + left.lo, part.lo + left.hi, left.d};
    });
    return count;
  }

 private:
  // Takes a part into the sorter's tables: its slots counted from its
  // first, its packs taken where the weights at part.d lie. Returns the part
  // in those slots.
  Part TakePart(Part part) {
    order_ = all_order_ + part.lo;
    const int32_t size = part.Size();
    const int32_t d = part.d - part.d % kPackWeights;
    const unsigned char* const end = records_.data + records_.length + 1;
    for (int32_t i = 0; i < size; ++i) {
      if (size - i > 2 * kPartPrefetchDistance)
        __builtin_prefetch(records_.start +
                           order_[i + 2 * kPartPrefetchDistance]);
      if (size - i > kPartPrefetchDistance)
        __builtin_prefetch(records_.Line(order_[i + kPartPrefetchDistance]) +
                           d);
      const int32_t r = order_[i];
      const unsigned char* line = records_.Line(r);
      packs_[i] = keys_.PackAt(line, end - line, r, d);
    }
    return {0, size, part.d};
  }

  // How far ahead a sweep prefetches the text of the records it will visit.
  static constexpr int32_t kPrefetchDistance = 16;
  // A part's records lie all over the text, and little is done for each as
  // its packs are taken: the reads of their text are asked for further
  // ahead, and twice as far ahead the reads of their starts.
  static constexpr int32_t kPartPrefetchDistance = 64;

  // Orders slots [lo, hi), whose records weigh the same at every position
  // before d, by their weights from d on. Each step orders all but the
  // largest of its parts by a call of its own and goes on with the largest
  // itself; every other part holds at most half of the step's records, so
  // the calls nest at most log2 of the record count deep whatever the keys.
  // `taken` where the packs at d are taken already.
  void SortRange(Part part, bool taken = false) {
    while (part.hi - part.lo > 1 && part.d < Keys::kMaxDepth) {
      if (part.d % kPackWeights == 0 && !taken)
        TakePacks(part.lo, part.hi, part.d);
      taken = false;
      part = part.hi - part.lo < kShortRange
                 ? SortShortRange(part.lo, part.hi, part.d)
                 : OrderAllButLargest(part.lo, part.hi, part.d);
    }
  }

  // Splits slots [lo, hi) by their weights at d, stably, orders every group
  // but the largest, and returns what is left of that one.
  Part OrderAllButLargest(int32_t lo, int32_t hi, int32_t d) {
    Part rest{lo, lo, d};
    const bool ranked = SplitGroups(
        {lo, hi, d}, true, [&](Part left, bool largest, bool ranked) {
          if (largest) {
            rest = left;
            return;
          }
          if (ranked && IsShort(left))
            left = SortRuns(left.lo, left.hi, left.d);
          SortRange(left);
        });
    return ranked && IsShort(rest) ? SortRuns(rest.lo, rest.hi, rest.d) : rest;
  }

  // Splits a part by its weights at d, stably, and calls visit(left,
  // largest, ranked) with what is left to order of each group of two records
  // or more, in slot order: `largest` for the largest group, `ranked` where
  // the short groups were ranked ahead, as rank_ahead asks and
  // RankShortGroupsAndFetchAhead does. Returns `ranked`. Inlined into each
  // caller, so that the sort's step costs no call of its own.
  template <typename Visit>
  __attribute__((always_inline)) bool SplitGroups(Part part, bool rank_ahead,
                                                  Visit visit) {
    int32_t begin[kWeightCount + 1];
    unsigned char weight[kWeightCount];
    const int32_t groups = Group(part.lo, part.hi, part.d, begin, weight);
    int32_t largest = 0;
    for (int32_t g = 1; g < groups; ++g)
      if (begin[g + 1] - begin[g] > begin[largest + 1] - begin[largest])
        largest = g;
    const bool ranked =
        rank_ahead &&
        RankShortGroupsAndFetchAhead(part.lo, begin, weight, groups, part.d);
    for (int32_t g = 0; g < groups; ++g) {
      if (begin[g + 1] - begin[g] < 2) continue;
      visit(GoOn(order_, part.lo + begin[g], part.lo + begin[g + 1], weight[g],
                 part.d),
            g == largest, ranked);
    }
    return ranked;
  }

  // Splits slots [lo, hi) by their weights at d, stably: group g, of weight
  // weight[g], then lies in [lo + begin[g], lo + begin[g + 1]). Returns the
  // number of groups.
  int32_t Group(int32_t lo, int32_t hi, int32_t d, int32_t* begin,
                unsigned char* weight) {
    const int shift = PackShift(d % kPackWeights);
    // counts[w] is how many records weigh w, and `present` has a bit for
    // each weight that some record has: a range seldom holds more than an
    // alphabet's worth, so only those are walked.
    int32_t counts[kWeightCount] = {};
    uint64_t present[kWeightCount / 64] = {};
    for (int32_t i = lo; i < hi; ++i) {
      unsigned w = packs_[i] >> shift & 0xFF;
      ++counts[w];
      present[w / 64] |= uint64_t{1} << w % 64;
    }
    // Each present weight's group starts where the one before it ends.
    int32_t groups = 0;
    for (int32_t slot = 0, part = 0; part < kWeightCount / 64; ++part) {
      for (uint64_t bits = present[part]; bits; bits &= bits - 1) {
        int w = part * 64 + __builtin_ctzll(bits);
        weight[groups] = static_cast<unsigned char>(w);
        begin[groups++] = slot;
        next_[w] = slot;
        slot += counts[w];
      }
    }
    begin[groups] = hi - lo;
    if (groups > 1) Distribute(lo, hi, shift);
    return groups;
  }

  // What is left to order of a group of equal weight w at d: nothing for a
  // single record, or for a group of weight 0 whose keys have all ended.
  Part GoOn(const int32_t* order, int32_t lo, int32_t hi, int w,
            int32_t d) const {
    if (hi - lo < 2) return {lo, lo, d};
    if (w == 0) {
      if constexpr (Keys::kZeroMarksEnd)
        return {lo, lo, d};
      else if (keys_.AllEnded(order, lo, hi, d))
        return {lo, lo, d};
    }
    return {lo, hi, d + 1};
  }

  // Most short groups are settled by their packs alone, but the records of
  // their runs of equal packs go on to the next pack, each a read of text
  // that waits a whole memory latency. So a split ranks all its short groups
  // first and starts those reads for every one of them at once, and they
  // overlap instead of coming one by one as each group is sorted. Returns
  // whether it ranked them: not where the groups' next position begins a
  // pack, which their sort takes first.
  bool RankShortGroupsAndFetchAhead(int32_t lo, const int32_t* begin,
                                    const unsigned char* weight, int32_t groups,
                                    int32_t d) {
    const int32_t next = d + 1;
    const int32_t boundary = (next / kPackWeights + 1) * kPackWeights;
    if (next % kPackWeights == 0 || boundary >= Keys::kMaxDepth) return false;
    for (int32_t g = 0; g < groups; ++g) {
      const Part part =
          GoOn(order_, lo + begin[g], lo + begin[g + 1], weight[g], d);
      if (!IsShort(part)) continue;
      RankPacks(order_ + part.lo, packs_ + part.lo, part.hi - part.lo, scratch_,
                packs_scratch_);
      FetchAheadForRuns(part.lo, part.hi, boundary);
    }
    return true;
  }

  // Starts the read of the next pack's text for each record of slots
  // [lo, hi), ranked, whose pack another slot shares and whose key goes on.
  void FetchAheadForRuns(int32_t lo, int32_t hi, int32_t boundary) {
    if constexpr (Keys::kZeroMarksEnd) {
      // A key that ends in a pack carries 0 as its last weight.
      for (int32_t i = lo; i < hi; ++i) {
        const WeightPack pack = packs_[i];
        const bool shared = (i > lo && packs_[i - 1] == pack) ||
                            (i + 1 < hi && packs_[i + 1] == pack);
        if (shared && PackWeight(pack, kPackWeights - 1) != 0)
          __builtin_prefetch(records_.Line(order_[i]) + boundary);
      }
    } else {
      for (int32_t i = lo, j; i < hi; i = j) {
        for (j = i + 1; j < hi && packs_[j] == packs_[i];) ++j;
        if (j - i < 2 || PacksEnded(i, j, boundary)) continue;
        for (int32_t k = i; k < j; ++k)
          __builtin_prefetch(records_.Line(order_[k]) + boundary);
      }
    }
  }

  static bool IsShort(const Part& part) {
    return part.hi - part.lo > 1 && part.hi - part.lo < kShortRange;
  }

  // Takes every slot's pack for positions d to d + 7.
  void TakePacks(int32_t lo, int32_t hi, int32_t d) {
    for (int32_t i = lo; i < hi; ++i) {
      if (hi - i > kPrefetchDistance)
        __builtin_prefetch(records_.Line(order_[i + kPrefetchDistance]) + d);
      int32_t r = order_[i];
      packs_[i] = keys_.Pack(records_.Line(r), r, d);
    }
  }

  // A stable counting sort of the slots by their weights, through the
  // scratch tables, which hold any group of the first split.
  // next_[w] must hold where the records of weight w go, counted from lo.
  void Distribute(int32_t lo, int32_t hi, int shift) {
    for (int32_t i = lo; i < hi; ++i) {
      WeightPack pack = packs_[i];
      int32_t slot = next_[pack >> shift & 0xFF]++;
      scratch_[slot] = order_[i];
      packs_scratch_[slot] = pack;
    }
    memcpy(order_ + lo, scratch_, (hi - lo) * sizeof *order_);
    memcpy(packs_ + lo, packs_scratch_, (hi - lo) * sizeof *packs_);
  }

  // A short range is ordered by its whole packs at once: they hold the
  // weights from d to the next pack boundary, all that is still unsettled of
  // them, so one stable ordering settles those positions together. Runs of
  // equal packs go on at the boundary, the longest by the caller.
  Part SortShortRange(int32_t lo, int32_t hi, int32_t d) {
    RankPacks(order_ + lo, packs_ + lo, hi - lo, scratch_, packs_scratch_);
    return SortRuns(lo, hi, d);
  }

  // The runs of equal packs of a ranked short range, sorted on from the next
  // pack boundary; returns the longest, for the caller to go on with.
  Part SortRuns(int32_t lo, int32_t hi, int32_t d) {
    const int32_t boundary = (d / kPackWeights + 1) * kPackWeights;
    Part longest{lo, lo, boundary};
    for (int32_t i = lo, j; i < hi; i = j) {
      for (j = i + 1; j < hi && packs_[j] == packs_[i];) ++j;
      if (j - i < 2 || PacksEnded(i, j, boundary)) continue;
      Part run{i, j, boundary};
      if (j - i > longest.hi - longest.lo) std::swap(run, longest);
      if (run.hi > run.lo) SortRange(run);
    }
    return longest;
  }

  // Whether the keys of slots [lo, hi), whose packs are equal, have all
  // ended before position `boundary`, where the packs end. Where a carried 0
  // marks an end, a last weight of 0 says so; else the next pack tells.
  bool PacksEnded(int32_t lo, int32_t hi, int32_t boundary) const {
    if constexpr (Keys::kZeroMarksEnd)
      return PackWeight(packs_[lo], kPackWeights - 1) == 0;
    else
      return keys_.AllEnded(order_, lo, hi, boundary);
  }

  const TextRecords<Offset> records_;
  Keys keys_;
  int32_t* const all_order_;
  int32_t* order_;  // from the first slot of the part being sorted
  int32_t* scratch_;
  WeightPack* packs_;
  WeightPack* packs_scratch_;
  int32_t* next_;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_RADIX_SORT_H_
