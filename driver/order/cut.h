// The cut: one sweep over the text that finds every record, measures its key
// and, for a sort, makes the first split.
#ifndef KEYSORT_DRIVER_ORDER_CUT_H_
#define KEYSORT_DRIVER_ORDER_CUT_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "order/first_split.h"
#include "order/key_mode.h"
#include "order/text.h"

namespace keysort {

// Fills `start` and, unless it is null, `key_length` for records [first,
// end), the first of which begins at data[begin], the keys weighed by
// `keys`. Unless `split` is null, places each record in it: anything with
// Place(r, first_weight). The mode is taken by value, so that its tables are
// the cut's own.
template <typename Keys, typename Split, typename Offset>
void CutRange(TextRecords<Offset>* records, Keys keys, Split* split,
              int32_t first, int32_t end, int64_t begin) {
  const unsigned char* data = records->data;
  for (int32_t r = first; r < end; ++r) {
    // The line feed at data[length] stops the last key scan and the search.
    const unsigned char* record = data + begin;
    const int64_t room = records->length + 1 - begin;
    // A key never needs more room than a line of 2 GiB gives it.
    ScannedKey key = keys.Scan(
        record, static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX)), r);
    records->start[r] = static_cast<Offset>(begin);
    if (records->key_length) records->key_length[r] = key.length;
    if (split) split->Place(r, key.first_weight);
    // Short lines often end where their key does; that needs no search.
    const unsigned char* line_feed = record + key.scanned;
    if (*line_feed != '\n')
      line_feed = static_cast<const unsigned char*>(
          memchr(line_feed, '\n', room - key.scanned));
    begin = line_feed - data + 1;
  }
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_CUT_H_
