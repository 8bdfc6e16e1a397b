// The line-feed scan: finds where every record begins, for the line count
// and its first counts.
//
// Where the processor compares 16 bytes at once, line feeds are found 64 at
// a time, a bit each, so that no search starts for every short line; memchr
// finds the rest, and all of them where SSE2 is absent.
#ifndef KEYSORT_DRIVER_ORDER_LINE_SCAN_H_
#define KEYSORT_DRIVER_ORDER_LINE_SCAN_H_

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace keysort {

#ifdef __SSE2__
// Bit i tells whether at[i] is a line feed, for i from 0 to 63.
inline uint64_t LineFeedBits(const unsigned char* at) {
  const __m128i line_feeds = _mm_set1_epi8('\n');
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at) + k);
    auto found = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
    bits |= uint64_t{found} << 16 * k;
  }
  return bits;
}
#endif

// Calls visit(record) for the record at the start of data[0, length) and for
// the one behind every line feed, and returns the number of line feeds.
template <typename Visit>
int64_t VisitRecords(const unsigned char* data, int64_t length, Visit visit) {
  const unsigned char* const end = data + length;
  visit(data);
  int64_t found = 0;
  const unsigned char* rest = data;
#ifdef __SSE2__
  for (; end - rest >= 64; rest += 64) {
    for (uint64_t bits = LineFeedBits(rest); bits; bits &= bits - 1) {
      ++found;
      visit(rest + __builtin_ctzll(bits) + 1);
    }
  }
#endif
  for (const unsigned char* p = rest;
       (p = static_cast<const unsigned char*>(memchr(p, '\n', end - p))); ++p) {
    ++found;
    visit(p + 1);
  }
  return found;
}

// The number of line feeds in data[0, length).
inline int64_t CountLineFeeds(const unsigned char* data, int64_t length) {
  return VisitRecords(data, length, [](const unsigned char*) {});
}

// CountLineFeeds, which also counts the records by the weight their first
// position carries, as `keys` weighs it, into first_counts[0, 256), for the
// sort's first split. data[length] must be a line feed. A count wraps past
// what it holds, in a text of more lines than record numbers reach, which
// is refused once counted.
template <typename Keys>
int64_t CountByFirstWeight(const unsigned char* data, int64_t length,
                           const Keys& keys, int32_t* first_counts) {
  return VisitRecords(data, length, [&](const unsigned char* record) {
    int32_t& count = first_counts[keys.FirstWeight(record)];
    count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1);
  });
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_LINE_SCAN_H_
