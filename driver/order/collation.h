// The collation: every byte's sort weight.
//
// Keys are compared by these weights, never by the bytes themselves. The
// default table suits text that mixes ASCII with KOI8-R Cyrillic: Latin
// capitals weigh the same as their small letters, "_" ties with byte 0x01
// just above NUL, and each Cyrillic small letter and its capital share one
// weight in alphabet order. Every other byte weighs its own value.
//
// The key modes take a collation by reference, so that other orders can be
// tables beside the default one. SC, filled by SC_init, holds the default
// for whoever reads the one global table.
#ifndef KEYSORT_DRIVER_ORDER_COLLATION_H_
#define KEYSORT_DRIVER_ORDER_COLLATION_H_

// Indexed by a byte's unsigned value. All zeros until SC_init has run.
extern unsigned char SC[256];

// Fills SC with the default collation. It never reads the table, so every
// call gives the same result.
void SC_init();

namespace keysort {

// Each byte's weight, indexed by its unsigned value; the lower sorts first.
struct Collation {
  unsigned char weight[256];
  unsigned char operator[](unsigned char byte) const { return weight[byte]; }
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

// Four steps, each overwriting what the one before wrote: identity, Latin
// capitals as small letters, "_" as 1, then the Cyrillic pairs.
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
  return c;
}

}  // namespace collation_rule

// The default collation, made once, at compile time.
inline constexpr Collation kDefaultCollation = collation_rule::Default();

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_COLLATION_H_
