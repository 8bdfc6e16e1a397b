// Duplicate keys, found in the sorted order or beside a check's finding.
#include "sort/duplicates.h"

#include <algorithm>

#include "order/byte_keys.h"
#include "order/duplicates.h"

namespace keysort {

namespace {

// Calls found(r, first) as VisitDuplicates does, over the sorted order.
template <typename Found>
void VisitSortedDuplicates(const Sorting& sorting, Found found) {
  WithKeysAndRecords(sorting, [&](const auto& keys, const auto& records) {
    // Byte keys go to the sort without their lengths.
    auto weights = [&](int32_t r) {
      return records.key_length ? records.key_length[r]
                                : TrimmedKeyLength(records.Line(r));
    };
    VisitDuplicates(keys, records, sorting.tables.order, records.count, weights,
                    found);
  });
}

}  // namespace

int32_t DropDuplicateKeys(Sorting* sorting, int32_t* first_of) {
  if (first_of) std::fill(first_of, first_of + sorting->records.count, -1);
  // Duplicates are found in the order's own sequence, each at a slot the
  // compaction has not reached: the slots before it move down over those
  // left out, and it is left out.
  int32_t* order = sorting->tables.order;
  int32_t kept = 0, next = 0;
  VisitSortedDuplicates(*sorting, [&](int32_t r, int32_t first) {
    if (first_of) first_of[r] = first;
    while (order[next] != r) order[kept++] = order[next++];
    ++next;
  });
  while (next < sorting->records.count) order[kept++] = order[next++];
  const int32_t dropped = sorting->lines - kept;
  sorting->lines = kept;
  return dropped;
}

int32_t DuplicatedRecord(const Sorting& checked, int32_t r) {
  return WithKeysAndRecords(
      checked, [&](const auto& keys, const auto& records) {
        auto same = [&](int32_t a, int32_t b) {
          return SameKey(keys, records, a, records.key_length[a], b,
                         records.key_length[b]);
        };
        if (!same(r - 1, r)) return int32_t{-1};
        int32_t first = r - 1;
        while (first > 0 && same(first - 1, first)) --first;
        return first;
      });
}

}  // namespace keysort
