// Keys the order sees as equal in a sorted or checked text: dropped from
// the order, or found beside the record a check stopped at.
#ifndef KEYSORT_DRIVER_SORT_DUPLICATES_H_
#define KEYSORT_DRIVER_SORT_DUPLICATES_H_

#include <cstdint>

#include "sort/sorting.h"

namespace keysort {

// After the sort: keeps of each non-empty key only its first line, sets
// `lines` to how many are left and returns how many went. Unless first_of
// is null, sets first_of[r] for every record r to the first record with r's
// key where r went, else to -1.
int32_t DropDuplicateKeys(Sorting* sorting, int32_t* first_of = nullptr);

// After a check that found record r, r > 0, out of place: the first record
// with r's key where r's key equals the one above it (a duplicate), else -1.
int32_t DuplicatedRecord(const Sorting& checked, int32_t r);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_DUPLICATES_H_
