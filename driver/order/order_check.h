// The order check: the same weights the sort orders by, compared key by key.
#ifndef KEYSORT_DRIVER_ORDER_ORDER_CHECK_H_
#define KEYSORT_DRIVER_ORDER_ORDER_CHECK_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "order/key_mode.h"
#include "order/text.h"

namespace keysort {

// The first record in [from, to) whose key, weighed by `keys`, sorts before
// the key of the record above it, or `to` when they are in order; with
// kUnique, or whose non-empty key equals it. Needs the key_length of those
// records and of the one above `from`.
template <typename Keys, bool kUnique = false, typename Offset>
int32_t FirstDisorderIn(const TextRecords<Offset>& records, const Keys& keys,
                        int32_t from, int32_t to) {
  unsigned char above[Keys::kCheckRoom];
  unsigned char here[Keys::kCheckRoom];
  int32_t above_length = 0;
  if (from > 0)
    above_length = keys.CheckWeights(records.Line(from - 1),
                                     records.key_length[from - 1], above);
  for (int32_t r = from; r < to; ++r) {
    int32_t length =
        keys.CheckWeights(records.Line(r), records.key_length[r], here);
    const int order = CompareWeights(here, length, above, above_length);
    if (r > 0 && order < 0) return r;
    if constexpr (kUnique)
      if (r > 0 && order == 0 && length > 0) return r;
    memcpy(above, here, length);
    above_length = length;
  }
  return to;
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_ORDER_CHECK_H_
