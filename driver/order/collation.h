// The collation: every character's sort weight.
//
// Keys are compared by these weights, never by the characters themselves.
// The default collation suits text that mixes ASCII with KOI8-R Cyrillic:
// Latin capitals weigh the same as their small letters, "_" ties with byte
// 0x01 just above NUL, and each Cyrillic small letter and its capital share
// one weight in alphabet order. Every other byte weighs its own value. In
// UTF-8 a character that KOI8-R holds weighs what its byte weighs, and any
// other weighs after them all, by its code point. An alphabet (alphabet.h)
// is another collation, made from this one by a few rules: letters placed
// in weights of their own, given another's, or skipped.
//
// The key modes take a collation by reference, so that several orders can
// stand in one process. SC, filled by SC_init, holds the default table for
// whoever reads the one global table.
#ifndef KEYSORT_DRIVER_ORDER_COLLATION_H_
#define KEYSORT_DRIVER_ORDER_COLLATION_H_

#include <cstdint>

#include "order/koi8.h"

// Indexed by a byte's unsigned value. All zeros until SC_init has run.
extern unsigned char SC[256];

// Fills SC with the default collation's byte weights. It never reads the
// table, so every call gives the same result.
void SC_init();

namespace keysort {

// Code points below this have a place in a collation's table: KOI8-R holds
// none past it.
constexpr uint32_t kTabledCodePoints = 0x2600;

// In a collation's table of code points: the character weighs by its code
// point, after every weight of the table, or is skipped where it is
// ignored.
constexpr unsigned char kByCodePoint = 255;

// The most weights a collation holds, 0 to 254: a carried weight, one more,
// and kByCodePoint, must fit a byte.
constexpr int kMaxWeights = 255;

// The most characters from kTabledCodePoints on that a collation places.
constexpr int kMaxPlacedBeyond = 256;

// A character past the table that a collation weighs or skips.
struct PlacedCodePoint {
  uint32_t code_point;
  unsigned char weight;  // kByCodePoint where it is ignored
};

struct Collation {
  // The default mode: each byte's weight, and whether a key skips it.
  unsigned char weight[256];
  bool ignored_byte[256];
  bool ignores_bytes;
  // UTF-8: each code point's weight below kTabledCodePoints, kByCodePoint
  // for one weighed by its code point or skipped, as ignored_code_point
  // tells; those from there on that are placed, in code point order.
  unsigned char of_code_point[kTabledCodePoints];
  uint64_t ignored_code_point[kTabledCodePoints / 64];
  PlacedCodePoint placed[kMaxPlacedBeyond];
  int32_t placed_count;
  bool ignores_characters;
  // Whether the default mode reads some bytes as KOI8-U's or KOI8-RU's
  // letters, not as KOI8-R's box drawing.
  bool reads_koi8u;

  unsigned char operator[](unsigned char byte) const { return weight[byte]; }
  bool Ignores(uint32_t code_point) const {
    return code_point < kTabledCodePoints &&
           (ignored_code_point[code_point / 64] >> code_point % 64 & 1);
  }
};

namespace collation_rule {

// KOI8-R places the small Cyrillic letters at 0xC0..0xDF and each capital 32
// above its small letter. These are the small letters in alphabet order
// (а б в ... э ю я); their weights run from 128 upwards, skipping 159.
inline constexpr unsigned char kCyrillicInAlphabetOrder[] = {
    0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xD6, 0xDA, 0xC9, 0xCA, 0xCB,
    0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8,
    0xC3, 0xDE, 0xDB, 0xDD, 0xD8, 0xD9, 0xDF, 0xDC, 0xC0, 0xD1,
};
inline constexpr int kCapitalOffset = 32;
inline constexpr unsigned char kUnderscore = '_';
inline constexpr int kFirstCyrillicWeight = 128;
// я weighs 160, so 159 is byte 0x9F's alone.
inline constexpr int kSkippedWeight = 159;

// The byte weights in four steps, each overwriting what the one before
// wrote: identity, Latin capitals as small letters, "_" as 1, then the
// Cyrillic pairs. A character of UTF-8 weighs as its KOI8-R byte, where it
// has one.
constexpr Collation Default() {
  Collation c{};
  for (int b = 0; b < 256; ++b) c.weight[b] = static_cast<unsigned char>(b);
  for (int b = 'A'; b <= 'Z'; ++b)
    c.weight[b] = static_cast<unsigned char>(b + 'a' - 'A');
  c.weight[kUnderscore] = 1;
  int weight = kFirstCyrillicWeight;
  for (unsigned char small : kCyrillicInAlphabetOrder) {
    if (weight == kSkippedWeight) ++weight;
    c.weight[small] = c.weight[small + kCapitalOffset] =
        static_cast<unsigned char>(weight);
    ++weight;
  }
  for (uint32_t cp = 0; cp < kTabledCodePoints; ++cp)
    c.of_code_point[cp] = kByCodePoint;
  for (int b = 0; b < 128; ++b) c.of_code_point[b] = c.weight[b];
  for (int b = 128; b < 256; ++b)
    c.of_code_point[kKoi8UpperHalf[b - 128]] = c.weight[b];
  return c;
}

}  // namespace collation_rule

// The default collation, made once, at compile time.
inline constexpr Collation kDefaultCollation = collation_rule::Default();

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_COLLATION_H_
