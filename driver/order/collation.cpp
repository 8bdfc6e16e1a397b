// The collation table and the one function that fills it.
#include "order/collation.h"

unsigned char SC[256];

namespace {

// KOI8-R places the small Cyrillic letters at 0xC0..0xDF and each capital 32
// above its small letter. These are the small letters in alphabet order
// (а б в ... э ю я); their weights run from 128 upwards, skipping 159.
constexpr unsigned char kCyrillicInAlphabetOrder[] = {
    0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xD6, 0xDA, 0xC9, 0xCA, 0xCB,
    0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8,
    0xC3, 0xDE, 0xDB, 0xDD, 0xD8, 0xD9, 0xDF, 0xDC, 0xC0, 0xD1,
};
constexpr int kCapitalOffset = 32;
constexpr unsigned char kUnderscore = '_';
constexpr int kFirstCyrillicWeight = 128;
// я weighs 160, so 159 is byte 0x9F's alone.
constexpr int kSkippedWeight = 159;

}  // namespace

// Four steps, each overwriting what the one before wrote: identity, Latin
// capitals as small letters, "_" as 1, then the Cyrillic pairs.
void SC_init() {
  for (int b = 0; b < 256; ++b) SC[b] = static_cast<unsigned char>(b);
  for (int b = 'A'; b <= 'Z'; ++b)
    SC[b] = static_cast<unsigned char>(b + 'a' - 'A');
  SC[kUnderscore] = 1;
  int weight = kFirstCyrillicWeight;
  for (unsigned char small : kCyrillicInAlphabetOrder) {
    if (weight == kSkippedWeight) ++weight;
    SC[small] = SC[small + kCapitalOffset] = static_cast<unsigned char>(weight);
    ++weight;
  }
}
