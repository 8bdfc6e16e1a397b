// Keys that the order sees as equal: the same weights, position by
// position. A line whose key is empty (a blank line, "[section]", "=...")
// is never a duplicate.
#ifndef KEYSORT_DRIVER_ORDER_DUPLICATES_H_
#define KEYSORT_DRIVER_ORDER_DUPLICATES_H_

#include <cstdint>
#include <cstring>

#include "order/key_mode.h"
#include "order/text.h"

namespace keysort {

// Whether records a and b, of `a_length` and `b_length` weights as `keys`
// weighs them, have the same non-empty key.
template <typename Keys, typename Offset>
bool SameKey(const Keys& keys, const TextRecords<Offset>& records, int32_t a,
             int32_t a_length, int32_t b, int32_t b_length) {
  if (a_length != b_length || a_length == 0) return false;
  unsigned char a_weights[Keys::kCheckRoom], b_weights[Keys::kCheckRoom];
  keys.CheckWeights(records.Line(a), a_length, a_weights);
  keys.CheckWeights(records.Line(b), b_length, b_weights);
  return CompareWeights(a_weights, a_length, b_weights, b_length) == 0;
}

// Calls found(r, first) for each record r of order[0, count) whose key is
// that of the one before it, `first` the first record of that run, which
// in a stable order is the first in the text with that key. `weights(r)` is
// record r's number of weights.
template <typename Keys, typename Offset, typename Weights, typename Found>
void VisitDuplicates(const Keys& keys, const TextRecords<Offset>& records,
                     const int32_t* order, int32_t count, Weights weights,
                     Found found) {
  if (count == 0) return;
  int32_t first = order[0], above = order[0], above_weights = weights(above);
  for (int32_t i = 1; i < count; ++i) {
    const int32_t r = order[i], r_weights = weights(r);
    if (SameKey(keys, records, above, above_weights, r, r_weights))
      found(r, first);
    else
      first = r;
    above = r;
    above_weights = r_weights;
  }
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_DUPLICATES_H_
