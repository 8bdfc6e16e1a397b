// The key modes whose positions are not the key's bytes: a key is up to
// kMaxKeyLength characters, each weighed by the collation in one or more
// weight bytes, or in none where the collation skips it. UTF-8 keys are
// such (Utf8Keys), and so are 8-bit keys under a collation that skips bytes
// (SkippingByteKeys); a key's characters lie within its first kMaxKeySpan
// bytes.
//
// Positions are weight bytes. The sort decodes them on demand: each record
// has a cursor that says where its next weight begins.
#ifndef KEYSORT_DRIVER_ORDER_CURSOR_KEYS_H_
#define KEYSORT_DRIVER_ORDER_CURSOR_KEYS_H_

#include <algorithm>
#include <cstdint>

#include "order/collation.h"
#include "order/key_mode.h"
#include "order/text.h"
#include "order/utf8_keys.h"

namespace keysort {

// The bytes of a line that a key may span, skipped characters among them.
// A key of characters that all weigh spans at most kMaxUtf8KeyBytes.
constexpr int32_t kMaxKeySpan = 16000;

// A record's cursor: the offset in the record of the character whose weight
// comes next in the sort, and how many of that weight's bytes were taken
// already.
using Utf8Cursor = uint16_t;

// `Characters` weighs one character at a time: kMaxWeightBytes and
// Weigh(collation, text, weight, weight_length), as Utf8Characters do. With
// kSkips the collation may skip characters, which weigh nothing and count
// toward no key's length; without, the scan needs no look at that.
template <typename Characters, bool kSkips>
class CursorKeys {
 public:
  static constexpr int kWeightBytes = Characters::kMaxWeightBytes;
  static constexpr int32_t kMaxDepth = kMaxKeyLength * kWeightBytes;
  // A character may weigh 0 and keys go on after it.
  static constexpr bool kZeroMarksEnd = false;
  // A last weight may run past the key's counted length.
  static constexpr int32_t kCheckRoom = kMaxDepth + kWeightBytes;

  // Weighs characters by `collation`. The sort reads `key_length` and moves
  // each record's cursor in `cursor`, which the cut fills; a cut that makes
  // no first split needs neither.
  CursorKeys(const Collation& collation, const int32_t* key_length,
             Utf8Cursor* cursor)
      : collation_(&collation), key_length_(key_length), cursor_(cursor) {}

  // The first weight of the first character that weighs.
  unsigned char FirstWeight(const unsigned char* record) const {
    unsigned char weight[kWeightBytes];
    int weight_length;
    if constexpr (!kSkips) {
      if (EndsKey(*record)) return 0;
      Characters::Weigh(*collation_, record, weight, &weight_length);
      return weight[0];
    }
    for (const unsigned char* p = record;
         !EndsKey(*p) && p - record < kMaxKeySpan;) {
      p += Characters::Weigh(*collation_, p, weight, &weight_length);
      if (weight_length > 0) return weight[0];
    }
    return 0;
  }

  // Weighs the whole key; with a cursor table, also sets record r's cursor
  // at the key's start, where the sort takes its first pack.
  ScannedKey Scan(const unsigned char* record, int32_t, int32_t r) const {
    const unsigned char* p = record;
    int32_t weighed = 0, key = 0;
    WeightPack pack = 0;
    for (int characters = 0;
         characters < kMaxKeyLength && (!kSkips || p - record < kMaxKeySpan);) {
      if (EndsKey(*p)) break;
      unsigned char weight[kWeightBytes];
      int weight_length;
      const int length =
          Characters::Weigh(*collation_, p, weight, &weight_length);
      for (int i = 0; i < weight_length; ++i) {
        const int32_t position = weighed + i;
        if (position < kPackWeights)
          pack |= WeightPack{weight[i]} << PackShift(position);
        if (weight[i] != 0) key = position + 1;
      }
      characters += kSkips ? weight_length > 0 : 1;
      weighed += weight_length;
      p += length;
    }
    if (cursor_) cursor_[r] = MakeCursor(0, 0);
    return {static_cast<int32_t>(p - record), key, pack,
            static_cast<unsigned char>(PackWeight(pack, 0))};
  }

  // The weights are decoded from where the record's cursor stands, and the
  // cursor moves on; packs are taken at d = 0, 8, 16 ... in turn.
  WeightPack Pack(const unsigned char* record, int32_t r, int32_t d) {
    int offset = CursorOffset(cursor_[r]);
    int taken = CursorTaken(cursor_[r]);
    const int32_t end = std::min(key_length_[r], d + kPackWeights);
    WeightPack pack = 0;
    for (int32_t p = d; p < end;) {
      unsigned char weight[kWeightBytes];
      int weight_length;
      const int length = Characters::Weigh(*collation_, record + offset, weight,
                                           &weight_length);
      for (; taken < weight_length && p < end; ++taken, ++p)
        pack |= WeightPack{weight[taken]} << PackShift(p - d);
      if (taken == weight_length) {
        offset += length;
        taken = 0;
      }
    }
    cursor_[r] = MakeCursor(offset, taken);
    return pack;
  }

  // The pack at d taken again: the cursor goes back to the key's start and
  // every pack up to d is taken in turn.
  WeightPack PackAt(const unsigned char* record, int64_t, int32_t r,
                    int32_t d) {
    cursor_[r] = MakeCursor(0, 0);
    WeightPack pack = Pack(record, r, 0);
    for (int32_t at = kPackWeights; at <= d; at += kPackWeights)
      pack = Pack(record, r, at);
    return pack;
  }

  int32_t CheckWeights(const unsigned char* record, int32_t length,
                       unsigned char* weights) const {
    for (int32_t p = 0; p < length;) {
      int weight_length;
      record +=
          Characters::Weigh(*collation_, record, weights + p, &weight_length);
      p += weight_length;
    }
    return length;
  }

  static unsigned char ExportedWeight(unsigned char weight) { return weight; }

  // Whether the keys of the records in order[lo, hi) have all ended before
  // position d.
  bool AllEnded(const int32_t* order, int32_t lo, int32_t hi, int32_t d) const {
    for (int32_t i = lo; i < hi; ++i)
      if (key_length_[order[i]] > d) return false;
    return true;
  }

  static constexpr int kCursorTakenBits = 2;
  static_assert((kMaxKeySpan + kWeightBytes) << kCursorTakenBits <= UINT16_MAX,
                "cursor");
  static Utf8Cursor MakeCursor(int offset, int taken) {
    return static_cast<Utf8Cursor>(offset << kCursorTakenBits | taken);
  }
  static int CursorOffset(Utf8Cursor cursor) {
    return cursor >> kCursorTakenBits;
  }
  static int CursorTaken(Utf8Cursor cursor) {
    return cursor & ((1 << kCursorTakenBits) - 1);
  }

 private:
  const Collation* collation_;
  const int32_t* key_length_;
  Utf8Cursor* cursor_;
};

// UTF-8 keys under a collation that skips no character, and under one that
// skips some; 8-bit keys that skip bytes.
using Utf8Keys = CursorKeys<Utf8Characters<false>, false>;
using SkippingUtf8Keys = CursorKeys<Utf8Characters<true>, true>;
using SkippingByteKeys = CursorKeys<ByteCharacters, true>;

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_CURSOR_KEYS_H_
