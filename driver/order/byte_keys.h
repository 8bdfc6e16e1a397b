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
#include <cstring>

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
  // The loop is unrolled and each weight shifted in at the bottom, which
  // costs the sort's taking of every part's first packs far fewer steps.
  WeightPack Pack(const unsigned char* record, int32_t, int32_t d) const {
    const unsigned char* bytes = record + d;
    const int32_t room = std::min(kPackWeights, kMaxKeyLength - d);
    WeightPack pack = 0;
    bool zero_bytes = false;
    int32_t n = 0;
#pragma GCC unroll 8
    for (; n < room; ++n) {
      const unsigned char weight = carried_[bytes[n]];
      if (weight == 0) break;
      zero_bytes |= bytes[n] == 0;
      pack = pack << 8 | weight;
    }
    if (n < kPackWeights) pack = n == 0 ? 0 : pack << 8 * (kPackWeights - n);
    if (zero_bytes) pack = PackBefore(pack, TrimmedKeyLength(record) - d);
    return pack;
  }

  // The pack at d, taken again, `room` bytes readable at `record`. Where
  // its eight bytes can be read at once they are weighed without a branch,
  // and its key's end found in the weights.
  WeightPack PackAt(const unsigned char* record, int64_t room, int32_t r,
                    int32_t d) const {
    if (room < d + kPackWeights || d + kPackWeights > kMaxKeyLength)
      return Pack(record, r, d);
    uint64_t bytes;
    memcpy(&bytes, record + d, sizeof bytes);
    WeightPack pack = 0;
#pragma GCC unroll 8
    for (int32_t p = 0; p < kPackWeights; ++p)
      pack |= WeightPack{carried_[ByteAt(bytes, p)]} << PackShift(p);
    // The first weight of 0 is the key's end; a 0 byte before it may be
    // one the key ends in, which Pack weighs.
    const uint64_t ends = ZeroBytes(pack);
    const int32_t end = ends ? __builtin_clzll(ends) / 8 : kPackWeights;
    if (ZeroBytes(bytes) & LowBytes(end)) return Pack(record, r, d);
    return PackBefore(pack, end);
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
    return {n, key, PackBefore(pack, key), FirstOf(record, key)};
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
    *key = {n, n, PackBefore(pack, n), FirstOf(record, n)};
    return true;
  }
#endif

  // The first weight of a key of `length` bytes at `record`.
  unsigned char FirstOf(const unsigned char* record, int32_t length) const {
    return length > 0 ? carried_[*record] : 0;
  }

  // Byte p of eight read from memory, the first in the lowest bits.
  static unsigned ByteAt(uint64_t bytes, int32_t p) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte order");
    return bytes >> 8 * p & 0xFF;
  }

  // 0x80 in each byte of `word` that is 0, and 0 in every other.
  static uint64_t ZeroBytes(uint64_t word) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & kLow7) + kLow7) | word | kLow7);
  }

  // The lowest `count` bytes of a word set, as read from memory: its first.
  static uint64_t LowBytes(int32_t count) {
    return count >= 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * count) - 1;
  }

  unsigned char carried_[256];
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_BYTE_KEYS_H_
