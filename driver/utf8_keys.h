// Weights of UTF-8 keys, written as bytes that order as the weights do, so
// the byte-wise sort core orders UTF-8 keys too.
//
// A character that KOI8-R holds as byte b weighs SC[b], one byte, never 255:
// text KOI8-R can hold sorts exactly as its KOI8-R form does. Any other
// character weighs after every KOI8-R weight, by code point: 255 and the
// code point in three bytes. A byte that begins no valid sequence (invalid,
// overlong, a surrogate, or cut short) weighs after every character, by its
// value: as the code point 0x110000 + b would. It is one position of the
// key, and the bytes after it are read afresh. There is no normalisation: a
// combining mark is a character of its own.
#ifndef KEYSORT_DRIVER_UTF8_KEYS_H_
#define KEYSORT_DRIVER_UTF8_KEYS_H_

#include <cstdint>

#include "collation.h"
#include "records.h"

// The most bytes one character's weight takes, and so a key's.
constexpr int kMaxWeightBytes = 4;
constexpr int kMaxUtf8KeyBytes = kMaxKeyLength * kMaxWeightBytes;

// The byte-order mark, which weighs nothing and is written before every line.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int kByteOrderMarkLength = sizeof kByteOrderMark - 1;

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

// Utf8Weight for what the fast paths there leave.
int WeighBeyondAscii(const unsigned char* text, unsigned char* weight,
                     int* weight_length);

// The weight of the character or invalid byte at `text`, into `weight`;
// returns how many bytes of text it takes and stores how many bytes of
// weight in *weight_length. Reads no further than the first byte that cannot
// continue a sequence, so a line feed behind the key bounds it. SC must be
// filled.
inline int Utf8Weight(const unsigned char* text, unsigned char* weight,
                      int* weight_length) {
  // ASCII and the two-byte letters of KOI8-R, most of a dictionary's keys,
  // are weighed here, where the caller inlines it.
  unsigned char c = text[0];
  if (c < 0x80) {
    weight[0] = SC[c];
    *weight_length = 1;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF && (text[1] & 0xC0) == 0x80) {
    unsigned char koi8 = kKoi8Bytes.of[(c & 0x1F) << 6 | (text[1] & 0x3F)];
    if (koi8 != 0) {
      weight[0] = SC[koi8];
      *weight_length = 1;
      return 2;
    }
  }
  return WeighBeyondAscii(text, weight, weight_length);
}

// CutRecords for UTF-8 text: key_length counts the bytes of the key's
// weights (at most kMaxUtf8KeyBytes, for at most kMaxKeyLength characters),
// weights of 0 at its end left out. The first split also sets each record's
// cursor. SC must be filled.
void CutUtf8Records(Records* records, const SortTables* first_split);

// A record's cursor: the offset in the record of the character whose weight
// comes next in the sort, and how many of that weight's bytes were taken
// already. A key's characters lie within its first kMaxUtf8KeyBytes bytes.
constexpr int kCursorTakenBits = 2;
static_assert(kMaxUtf8KeyBytes << kCursorTakenBits <= UINT16_MAX, "cursor");
inline uint16_t Utf8Cursor(int offset, int taken) {
  return static_cast<uint16_t>(offset << kCursorTakenBits | taken);
}
inline int CursorOffset(uint16_t cursor) { return cursor >> kCursorTakenBits; }
inline int CursorTaken(uint16_t cursor) {
  return cursor & ((1 << kCursorTakenBits) - 1);
}

#endif  // KEYSORT_DRIVER_UTF8_KEYS_H_
