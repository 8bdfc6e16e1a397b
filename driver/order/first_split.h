// The sort's work tables and its first split, which the cut makes as it goes.
//
// The counts table holds kCounterCount counters, of which a split uses one a
// weight. Through a sort it holds, in turn:
//   1. the first counts: how many records carry each first weight
//      (CountByFirstWeight);
//   2. where each group of the first split starts (CountsToCursors), then,
//      as the cut places each record, where its group's next record goes;
//      once every record is placed, where each group ends (FirstSplit);
//   3. each later split's next slot for each weight (the radix sort).
#ifndef KEYSORT_DRIVER_ORDER_FIRST_SPLIT_H_
#define KEYSORT_DRIVER_ORDER_FIRST_SPLIT_H_

#include <cassert>
#include <cstdint>

#include "order/key_mode.h"

namespace keysort {

// Weights are bytes, so a split counts this many of them.
constexpr int kWeightCount = 256;
// Counters in the counts table.
constexpr int kCounterCount = 300;

// Work tables for the radix sort. `order` has an entry for each record; the
// packs and scratch tables hold the largest part a sorter is given, at least
// the largest group of the first split.
struct SortTables {
  int32_t* order;  // record numbers, in output order at the end
  int32_t* scratch;
  WeightPack* packs;          // the weights that travel with a part ...
  WeightPack* packs_scratch;  // ... and with `scratch`
  int32_t* counts;            // kCounterCount counters
};

// Turns first counts into the first split's cursors. counts[g * kWeightCount
// + w] holds how many records of first weight w range g of `ranges` holds,
// and becomes the slot that its first such record takes: weight by weight,
// and within a weight range by range, so that the split is the one a single
// sweep over the text makes. Leaves in ends[w] where group w ends.
inline void CountsToCursors(int32_t* counts, int ranges, int32_t* ends) {
  int32_t slot = 0;
  for (int w = 0; w < kWeightCount; ++w) {
    for (int g = 0; g < ranges; ++g) {
      int32_t& counted = counts[g * kWeightCount + w];
      const int32_t records = counted;
      counted = slot;
      slot += records;
    }
    ends[w] = slot;
  }
}

// The first split, record by record in input order: each record goes into
// `order` at the cursor of its first weight, behind every record of a lower
// first weight and of its own before it. Its pack is not kept: the sort
// takes each part's packs as it comes to it.
class FirstSplit {
 public:
  // `cursors`, from CountsToCursors, move on as records are placed; `ends`
  // is where each group ends.
  FirstSplit(int32_t* cursors, const SortTables& tables, const int32_t* ends)
      : next_(cursors), order_(tables.order), ends_(ends) {}

  void Place(int32_t r, unsigned w) {
    const int32_t slot = next_[w]++;
    // A first weight that the count did not see writes into a neighbour's
    // group, and past the scratch tables once the sort reads it.
    assert(slot < ends_[w]);
    order_[slot] = r;
  }

 private:
  int32_t* next_;
  int32_t* order_;
  const int32_t* ends_;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_FIRST_SPLIT_H_
