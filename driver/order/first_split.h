// The sort's work tables and its first split, which the cut makes as it goes.
//
// The counts table holds kCounterCount counters, of which a split uses one a
// weight. Through a sort it holds, in turn:
//   1. the first counts: how many records carry each first weight
//      (CountByFirstWeight);
//   2. where each group of the first split starts, then, as the cut places
//      each record, where its group's next record goes; once every record
//      is placed, where each group ends (FirstSplit);
//   3. each later split's next slot for each weight (the radix sort).
#ifndef KEYSORT_DRIVER_ORDER_FIRST_SPLIT_H_
#define KEYSORT_DRIVER_ORDER_FIRST_SPLIT_H_

#include <cassert>
#include <cstdint>

#include "order/key_mode.h"

// Weights are bytes, so a split counts this many of them.
constexpr int kWeightCount = 256;
// Counters in the counts table.
constexpr int kCounterCount = 300;

// Work tables for the radix sort. `order` and `packs` have an entry for
// each record; the scratch tables hold the largest group of the first split.
struct SortTables {
  int32_t* order;  // record numbers, in output order at the end
  int32_t* scratch;
  WeightPack* packs;          // the weights that travel with `order` ...
  WeightPack* packs_scratch;  // ... and with `scratch`
  int32_t* counts;            // kCounterCount counters
};

// The first split, record by record in input order: each record goes into
// `order` with its first pack, behind every record of a lower first weight
// and of its own before it.
class FirstSplit {
 public:
  // `tables.counts` must hold the first counts of exactly the records that
  // will be placed.
  explicit FirstSplit(const SortTables& tables) : tables_(tables) {
    int32_t slot = 0;
    for (int w = 0; w < kWeightCount; ++w) {
      int32_t records = tables_.counts[w];
      tables_.counts[w] = slot;
      slot += records;
#ifndef NDEBUG
      ends_[w] = slot;
#endif
    }
  }

  void Place(int32_t r, WeightPack first_pack) {
    const unsigned w = PackWeight(first_pack, 0);
    int32_t slot = tables_.counts[w]++;
    // A first weight that the count did not see writes into a neighbour's
    // group, and past the scratch tables once the sort reads it.
    assert(slot < ends_[w]);
    tables_.order[slot] = r;
    tables_.packs[slot] = first_pack;
  }

 private:
  SortTables tables_;
#ifndef NDEBUG
  int32_t ends_[kWeightCount];
#endif
};

#endif  // KEYSORT_DRIVER_ORDER_FIRST_SPLIT_H_
