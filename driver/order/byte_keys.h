// The default key mode: a key is up to kMaxKeyLength bytes, each weighed
// through a collation.
//
// A key byte travels through the sort as its weight plus one (no byte weighs
// more than 191), so that a carried 0 means the key has ended and a group of
// 0 needs no look at the key lengths. A 0 byte inside a key then sorts above
// the end, not level with it; the order is the same, since a key never ends
// in a 0 byte: where one key has one and the other has ended, a later byte of
// the first weighs more than the end too. So 0 bytes at a key's end are not
// counted in its length, and "ab" followed by a 0 byte sorts exactly as "ab".
#ifndef KEYSORT_DRIVER_ORDER_BYTE_KEYS_H_
#define KEYSORT_DRIVER_ORDER_BYTE_KEYS_H_

#include <algorithm>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "order/collation.h"
#include "order/key_mode.h"
#include "order/text.h"

namespace keysort {

// The number of key bytes of the record at `record`, trailing 0 bytes left
// out. Out of line: only keys with 0 bytes need it.
int32_t TrimmedKeyLength(const unsigned char* record);

class ByteKeys {
 public:
  static constexpr int32_t kMaxDepth = kMaxKeyLength;
  static constexpr bool kZeroMarksEnd = true;
  static constexpr int32_t kCheckRoom = kMaxKeyLength;

  // Each byte's carried weight, or 0 for a byte that ends a key: one lookup
  // a byte tells both.
  explicit ByteKeys(const Collation& collation) : carried_() {
    for (int c = 0; c < 256; ++c) {
      auto byte = static_cast<unsigned char>(c);
      carried_[c] =
          EndsKey(byte) ? 0 : static_cast<unsigned char>(collation[byte] + 1);
    }
  }

  unsigned char FirstWeight(const unsigned char* record) const {
    // A leading 0 byte is a key byte only if some other byte follows it.
    if (*record == 0) return TrimmedKeyLength(record) > 0 ? carried_[0] : 0;
    return carried_[*record];
  }

  // `room` bytes are readable at `record`; a key ends before them.
  ScannedKey Scan(const unsigned char* record, int32_t room, int32_t) const {
#ifdef __SSE2__
    ScannedKey key;
    if (room >= kShortScan && ScanShortKey(record, &key)) return key;
#else
    (void)room;
#endif
    return ScanAnyKey(record);
  }

  // Only keys that go on at least to d come here: every other key has
  // carried a weight of 0 before d, and its group went no further. So the
  // pack ends where the key does, or its last bytes are 0 bytes that the
  // key may end in, which then carry 0.
  WeightPack Pack(const unsigned char* record, int32_t, int32_t d) const {
    const int32_t end = std::min(d + kPackWeights, kMaxKeyLength);
    WeightPack pack = 0;
    bool zero_bytes = false;
    for (int32_t p = d; p < end; ++p) {
      unsigned char weight = carried_[record[p]];
      if (weight == 0) break;
      zero_bytes |= record[p] == 0;
      pack |= WeightPack{weight} << PackShift(p - d);
    }
    if (zero_bytes) pack = PackBefore(pack, TrimmedKeyLength(record) - d);
    return pack;
  }

  int32_t CheckWeights(const unsigned char* record, int32_t length,
                       unsigned char* weights) const {
    for (int32_t p = 0; p < length; ++p) weights[p] = carried_[record[p]];
    return length;
  }

  // A key byte's weight, as the table gives it: one less than the carried.
  static unsigned char ExportedWeight(unsigned char carried) {
    return static_cast<unsigned char>(carried - 1);
  }

 private:
  // Byte by byte, for any key.
  ScannedKey ScanAnyKey(const unsigned char* record) const {
    WeightPack pack = 0;
    int32_t n = 0;
    for (; n < kPackWeights; ++n) {
      unsigned char weight = carried_[record[n]];
      if (weight == 0) break;
      pack |= WeightPack{weight} << PackShift(n);
    }
    if (n == kPackWeights)
      while (n < kMaxKeyLength && !EndsKey(record[n])) ++n;
    int32_t key = n;
    while (key > 0 && record[key - 1] == 0) --key;
    return {n, key, PackBefore(pack, key)};
  }

#ifdef __SSE2__
  // Bytes the short key scan reads at a record.
  static constexpr int32_t kShortScan = 16;

  // For a key that ends within kShortScan bytes, which must be readable at
  // `record`, and holds no 0 byte: 16 bytes are compared at once, so no
  // branch turns on where the key ends. Returns false for any other key.
  bool ScanShortKey(const unsigned char* record, ScannedKey* key) const {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
    __m128i ends =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8('['))));
    auto end_bits = static_cast<unsigned>(_mm_movemask_epi8(ends));
    if (end_bits == 0) return false;
    int32_t n = __builtin_ctz(end_bits);
    auto zero_bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    if (zero_bits & ((1u << n) - 1)) return false;
    WeightPack pack = 0;
    for (int32_t p = 0; p < kPackWeights; ++p)
      pack |= WeightPack{carried_[record[p]]} << PackShift(p);
    *key = {n, n, PackBefore(pack, n)};
    return true;
  }
#endif

  unsigned char carried_[256];
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_BYTE_KEYS_H_
