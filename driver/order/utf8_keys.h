// The UTF-8 key mode: a key is up to kMaxKeyLength characters, each weighed
// as bytes that order as the weights do, so the byte-wise core orders UTF-8
// keys too.
//
// A character that KOI8-R holds as byte b weighs as b does in the collation,
// one byte, never 255:
// text KOI8-R can hold sorts exactly as its KOI8-R form does. Any other
// character weighs after every KOI8-R weight, by code point: 255 and the
// code point in three bytes. A byte that begins no valid sequence (invalid,
// overlong, a surrogate, or cut short) weighs after every character, by its
// value: as the code point 0x110000 + b would. It is one position of the
// key, and the bytes after it are read afresh. There is no normalisation: a
// combining mark is a character of its own. A byte-order mark at the very
// start of the text weighs nothing and is written first.
//
// Positions are weight bytes. The sort decodes them on demand: each record
// has a cursor that says where its next weight begins.
#ifndef KEYSORT_DRIVER_ORDER_UTF8_KEYS_H_
#define KEYSORT_DRIVER_ORDER_UTF8_KEYS_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "order/collation.h"
#include "order/key_mode.h"
#include "order/text.h"

namespace keysort {

// The most bytes one character's weight takes, and so a key's.
constexpr int kMaxWeightBytes = 4;
constexpr int32_t kMaxUtf8KeyBytes = kMaxKeyLength * kMaxWeightBytes;

// The byte-order mark, which weighs nothing and is written before every line.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int kByteOrderMarkLength = sizeof kByteOrderMark - 1;

// Whether data[0, length) begins with the byte-order mark: only there, at a
// text's very first byte, is it one.
inline bool StartsWithByteOrderMark(const unsigned char* data, int64_t length) {
  return length >= kByteOrderMarkLength &&
         memcmp(data, kByteOrderMark, kByteOrderMarkLength) == 0;
}

// The code points of the KOI8-R bytes 0x80 to 0xFF.
extern const uint16_t kKoi8UpperHalf[128];

// The highest code point that KOI8-R holds.
constexpr uint32_t kLastKoi8CodePoint = 0x25A0;

// The KOI8-R byte of each code point from 0x80 to kLastKoi8CodePoint, 0 for
// none.
struct Koi8Bytes {
  unsigned char of[kLastKoi8CodePoint + 1] = {};
  Koi8Bytes();
};
extern const Koi8Bytes kKoi8Bytes;

// The length of the valid UTF-8 sequence at `s` and its code point, or 0
// when `s` begins none (invalid, overlong, a surrogate, past U+10FFFF, or
// cut short). Reads no further than the first byte that cannot continue it.
int DecodeUtf8(const unsigned char* s, uint32_t* code_point);

// Utf8Weight for what the fast paths there leave.
int WeighBeyondAscii(const Collation& collation, const unsigned char* text,
                     unsigned char* weight, int* weight_length);

// The weight of the character or invalid byte at `text` by `collation`,
// into `weight`; returns how many bytes of text it takes and stores how many
// bytes of weight in *weight_length. Reads no further than the first byte
// that cannot continue a sequence, so a line feed behind the key bounds it.
inline int Utf8Weight(const Collation& collation, const unsigned char* text,
                      unsigned char* weight, int* weight_length) {
  // ASCII and the two-byte letters of KOI8-R, most of a dictionary's keys,
  // are weighed here, where the caller inlines it.
  unsigned char c = text[0];
  if (c < 0x80) {
    weight[0] = collation[c];
    *weight_length = 1;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF && (text[1] & 0xC0) == 0x80) {
    unsigned char koi8 = kKoi8Bytes.of[(c & 0x1F) << 6 | (text[1] & 0x3F)];
    if (koi8 != 0) {
      weight[0] = collation[koi8];
      *weight_length = 1;
      return 2;
    }
  }
  return WeighBeyondAscii(collation, text, weight, weight_length);
}

// A record's cursor: the offset in the record of the character whose weight
// comes next in the sort, and how many of that weight's bytes were taken
// already. A key's characters lie within its first kMaxUtf8KeyBytes bytes.
using Utf8Cursor = uint16_t;

class Utf8Keys {
 public:
  static constexpr int32_t kMaxDepth = kMaxUtf8KeyBytes;
  // A character may weigh 0 and keys go on after it.
  static constexpr bool kZeroMarksEnd = false;
  // A last weight may run past the key's counted length.
  static constexpr int32_t kCheckRoom = kMaxUtf8KeyBytes + kMaxWeightBytes;

  // Weighs characters by `collation`. The sort reads `key_length` and moves
  // each record's cursor in `cursor`, which the cut fills; a cut that makes
  // no first split needs neither.
  Utf8Keys(const Collation& collation, const int32_t* key_length,
           Utf8Cursor* cursor)
      : collation_(&collation), key_length_(key_length), cursor_(cursor) {}

  unsigned char FirstWeight(const unsigned char* record) const {
    if (EndsKey(*record)) return 0;
    unsigned char weight[kMaxWeightBytes];
    int weight_length;
    Utf8Weight(*collation_, record, weight, &weight_length);
    return weight[0];
  }

  // Weighs the whole key; with a cursor table, also leaves record r's
  // cursor behind its first pack.
  ScannedKey Scan(const unsigned char* record, int32_t, int32_t r) const;

  // The weights are decoded from where the record's cursor stands, and the
  // cursor moves on; packs are taken at d = 0, 8, 16 ... in turn.
  WeightPack Pack(const unsigned char* record, int32_t r, int32_t d) {
    int offset = CursorOffset(cursor_[r]);
    int taken = CursorTaken(cursor_[r]);
    int32_t end = std::min(key_length_[r], d + kPackWeights);
    WeightPack pack = 0;
    for (int32_t p = d; p < end;) {
      unsigned char weight[kMaxWeightBytes];
      int weight_length;
      int length =
          Utf8Weight(*collation_, record + offset, weight, &weight_length);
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

  int32_t CheckWeights(const unsigned char* record, int32_t length,
                       unsigned char* weights) const {
    for (int32_t p = 0; p < length;) {
      int weight_length;
      record += Utf8Weight(*collation_, record, weights + p, &weight_length);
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
  static_assert(kMaxUtf8KeyBytes << kCursorTakenBits <= UINT16_MAX, "cursor");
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

inline ScannedKey Utf8Keys::Scan(const unsigned char* record, int32_t,
                                 int32_t r) const {
  const unsigned char* p = record;
  int32_t weighed = 0, key = 0;
  WeightPack pack = 0;
  Utf8Cursor cursor = 0;
  for (int characters = 0; characters < kMaxKeyLength; ++characters) {
    if (EndsKey(*p)) break;
    unsigned char weight[kMaxWeightBytes];
    int weight_length;
    int length = Utf8Weight(*collation_, p, weight, &weight_length);
    for (int i = 0; i < weight_length; ++i) {
      int32_t position = weighed + i;
      if (position < kPackWeights)
        pack |= WeightPack{weight[i]} << PackShift(position);
      else if (position == kPackWeights)
        cursor = MakeCursor(static_cast<int>(p - record), i);
      if (weight[i] != 0) key = position + 1;
    }
    weighed += weight_length;
    p += length;
  }
  if (weighed <= kPackWeights)
    cursor = MakeCursor(static_cast<int>(p - record), 0);
  if (cursor_) cursor_[r] = cursor;
  return {static_cast<int32_t>(p - record), key, pack};
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_UTF8_KEYS_H_
