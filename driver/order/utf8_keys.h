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

// The length of the valid UTF-8 sequence at `s` and its code point, or 0
// when `s` begins none (invalid, overlong, a surrogate, past U+10FFFF, or
// cut short). Reads no further than the first byte that cannot continue it.
int DecodeUtf8(const unsigned char* s, uint32_t* code_point);

// Utf8Weight for what the fast paths there leave.
int WeighBeyondAscii(const Collation& collation, const unsigned char* text,
                     unsigned char* weight, int* weight_length);

// The weight of the character or invalid byte at `text` by `collation`,
// into `weight`; returns how many bytes of text it takes and stores how many
// bytes of weight in *weight_length, 0 for a character the collation skips.
// Reads no further than the first byte that cannot continue a sequence, so
// a line feed behind the key bounds it. kSkips says whether the collation
// may skip characters: without, no ASCII character needs a second look.
template <bool kSkips = true>
inline int Utf8Weight(const Collation& collation, const unsigned char* text,
                      unsigned char* weight, int* weight_length) {
  // ASCII and the two-byte letters, most of a dictionary's keys, are weighed
  // here, where the caller inlines it.
  const unsigned char c = text[0];
  if (c < 0x80) {
    const unsigned char w = collation.of_code_point[c];
    if (!kSkips || w != kByCodePoint) {
      weight[0] = w;
      *weight_length = 1;
      return 1;
    }
  } else if (c >= 0xC2 && c <= 0xDF && (text[1] & 0xC0) == 0x80) {
    const unsigned char w =
        collation.of_code_point[(c & 0x1F) << 6 | (text[1] & 0x3F)];
    if (w != kByCodePoint) {
      weight[0] = w;
      *weight_length = 1;
      return 2;
    }
  }
  return WeighBeyondAscii(collation, text, weight, weight_length);
}

// The characters of UTF-8 text, each weighed as Utf8Weight says.
template <bool kSkips>
struct Utf8Characters {
  static constexpr int kMaxWeightBytes = keysort::kMaxWeightBytes;
  static int Weigh(const Collation& collation, const unsigned char* text,
                   unsigned char* weight, int* weight_length) {
    return Utf8Weight<kSkips>(collation, text, weight, weight_length);
  }
};

// The characters of 8-bit text, a byte each, weighed by the collation's
// byte weights; a byte it ignores weighs nothing.
struct ByteCharacters {
  static constexpr int kMaxWeightBytes = 1;
  static int Weigh(const Collation& collation, const unsigned char* text,
                   unsigned char* weight, int* weight_length) {
    weight[0] = collation.weight[*text];
    *weight_length = collation.ignored_byte[*text] ? 0 : 1;
    return 1;
  }
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_UTF8_KEYS_H_
