// Short ranges of the sort, ordered by ranking their packs.
#ifndef KEYSORT_DRIVER_ORDER_SHORT_RANGES_H_
#define KEYSORT_DRIVER_ORDER_SHORT_RANGES_H_

#include <cstdint>
#include <cstring>

#include "order/key_mode.h"

namespace keysort {

// Ranges shorter than this are ranked, which costs less than counting and
// distributing them.
constexpr int32_t kShortRange = 32;

// Orders order[0, size) and packs[0, size) together, stably by the packs,
// through the scratch tables. Each slot goes where as many packs are lower,
// or equal and before its own: a stable order found without a branch on the
// packs, which costs less than the mispredicted branches of an insertion.
// Inlined into the sort's steps, whatever else the unit holds.
__attribute__((always_inline)) inline void RankPacks(
    int32_t* order, WeightPack* packs, int32_t size, int32_t* scratch,
    WeightPack* packs_scratch) {
  for (int32_t i = 0; i < size; ++i) {
    WeightPack pack = packs[i];
    int32_t rank = 0;
    for (int32_t j = 0; j < i; ++j) rank += packs[j] <= pack;
    for (int32_t j = i + 1; j < size; ++j) rank += packs[j] < pack;
    scratch[rank] = order[i];
    packs_scratch[rank] = pack;
  }
  memcpy(order, scratch, size * sizeof *order);
  memcpy(packs, packs_scratch, size * sizeof *packs);
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_SHORT_RANGES_H_
