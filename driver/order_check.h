// The order check: the same weights the sort orders by, compared key by key.
#ifndef KEYSORT_DRIVER_ORDER_CHECK_H_
#define KEYSORT_DRIVER_ORDER_CHECK_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text.h"

// The first record whose key, weighed by `keys`, sorts before the key of the
// record above it, or records.count when they are in order. Needs every
// record's key_length.
template <typename Keys>
int32_t FirstDisorder(const Records& records, const Keys& keys) {
  unsigned char above[Keys::kCheckRoom];
  unsigned char here[Keys::kCheckRoom];
  int32_t above_length = 0;
  for (int32_t r = 0; r < records.count; ++r) {
    int32_t length =
        keys.CheckWeights(records.Line(r), records.key_length[r], here);
    // Positions past a key's end weigh 0 and no key ends in a 0 weight, so a
    // key that is the start of another sorts first.
    int order = memcmp(here, above, std::min(length, above_length));
    if (r > 0 && (order < 0 || (order == 0 && length < above_length))) return r;
    memcpy(above, here, length);
    above_length = length;
  }
  return records.count;
}

#endif  // KEYSORT_DRIVER_ORDER_CHECK_H_
