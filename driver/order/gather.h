// Gathering lines in output order into a block of bytes, for writing.
#ifndef KEYSORT_DRIVER_ORDER_GATHER_H_
#define KEYSORT_DRIVER_ORDER_GATHER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "order/text.h"

namespace keysort {

// Lines this short go by one copy of a fixed size, which costs far less
// than memcpy's dispatch on the length; what it copies past the line is
// overwritten or never written out.
constexpr size_t kShortCopy = 16;

// Copies the lines of the records order[from, to), each with its line feed
// or, for kCrLf, a carriage return and a line feed, into block[*filled,
// size), as long as each fits whole; returns the first record not copied
// and leaves in *filled the bytes used. `order` has records.count entries.
template <LineEnd kEnd = LineEnd::kLf, typename Offset>
int32_t GatherLines(const TextRecords<Offset>& records, const int32_t* order,
                    int32_t from, int32_t to, char* block, size_t size,
                    size_t* filled) {
  // The bytes a line's end takes beyond its line feed.
  constexpr size_t kWider = kEnd == LineEnd::kCrLf ? 1 : 0;
  // Lines are read in output order, all over the text: the loop asks this
  // many lines early for their text, and twice as early for their starts.
  constexpr int32_t kPrefetchDistance = 16;
  constexpr int kCacheLine = 64;  // a typical line is one or two of them
  // The text holds kShortCopy bytes from a start up to here, its final line
  // feed at data[length] included.
  const int64_t last_short_start =
      records.length + 1 - static_cast<int64_t>(kShortCopy);
  size_t used = *filled;
  int32_t i = from;
  for (; i < to; ++i) {
    if (records.count - i > 2 * kPrefetchDistance)
      __builtin_prefetch(records.start + order[i + 2 * kPrefetchDistance]);
    if (records.count - i > kPrefetchDistance) {
      const unsigned char* ahead = records.Line(order[i + kPrefetchDistance]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + kCacheLine);
    }
    const int32_t r = order[i];
    const int64_t begin = records.start[r];
    const auto length = static_cast<size_t>(records.LineEnd(r) - begin);
    if (length <= kShortCopy && begin <= last_short_start &&
        size - used >= kShortCopy + kWider)
      memcpy(block + used, records.data + begin, kShortCopy);
    else if (length + kWider <= size - used)
      memcpy(block + used, records.data + begin, length);
    else
      break;
    if constexpr (kEnd == LineEnd::kCrLf) {
      block[used + length - 1] = '\r';
      block[used + length] = '\n';
    }
    used += length + kWider;
  }
  *filled = used;
  return i;
}

// GatherLines with the line end `end`, chosen here for the loop.
template <typename Offset>
int32_t GatherLinesEnding(LineEnd end, const TextRecords<Offset>& records,
                          const int32_t* order, int32_t from, int32_t to,
                          char* block, size_t size, size_t* filled) {
  if (end == LineEnd::kCrLf)
    return GatherLines<LineEnd::kCrLf>(records, order, from, to, block, size,
                                       filled);
  return GatherLines<LineEnd::kLf>(records, order, from, to, block, size,
                                   filled);
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_GATHER_H_
