// UTF-8 decoding, and the weights of what the inline fast paths leave.
#include "order/utf8_keys.h"

#include <algorithm>
#include <cstring>

namespace keysort {

namespace {

constexpr uint32_t kBeyondKoi8 = 0xFF;  // first weight byte past KOI8-R
// One past the last code point, so byte 0x80 becomes 0x110080 and weighs FF 11 00 80, after
// U+10FFFF's FF 10 FF FF.
constexpr uint32_t kInvalidBase = 0x110000;

bool Continues(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// The second byte's range rules out overlong forms, surrogates and code
// points past 0x10FFFF.
int DecodeUtf8(const unsigned char* s, uint32_t* code_point) {
  unsigned char c = s[0];
  if (c < 0x80) {
    *code_point = c;
    return 1;
  }
  int length;
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only spell code points below 0x80.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Tested before s[2] is read, so a line feed in second place ends the reading there.
  if (s[1] < low || s[1] > high) return 0;
  // Keeps the lead byte's payload bits. For E2 82 AC the mask is 0x0F and value goes 0x2, 0x82,
  // 0x20AC.
  uint32_t value = c & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if (!Continues(s[i])) return 0;
    value = value << 6 | (s[i] & 0x3F);
  }
  *code_point = value;
  return length;
}

namespace {

// The high byte goes first so that comparing bytes compares values: 0x20AC gives FF 00 20 AC.
void BeyondKoi8(uint32_t value, unsigned char* weight, int* weight_length) {
  weight[0] = kBeyondKoi8;
  weight[1] = static_cast<unsigned char>(value >> 16);
  weight[2] = static_cast<unsigned char>(value >> 8);
  weight[3] = static_cast<unsigned char>(value);
  *weight_length = kMaxWeightBytes;
}

}  // namespace

int WeighBeyondAscii(const Collation& collation, const unsigned char* text,
                     unsigned char* weight, int* weight_length) {
  uint32_t code_point;
  const int length = DecodeUtf8(text, &code_point);
  if (length == 0) {
    BeyondKoi8(kInvalidBase + text[0], weight, weight_length);
    return 1;
  }
  unsigned char placed = kByCodePoint;
  bool ignored = false;
  if (code_point < kTabledCodePoints) {
    placed = collation.of_code_point[code_point];
    // In the table kByCodePoint marks both ignored characters and those without a place, so
    // Ignores tells them apart.
    ignored = placed == kByCodePoint && collation.Ignores(code_point);
  } else if (collation.placed_count > 0) {
    // The binary search needs `placed` in ascending order of code point.
    const PlacedCodePoint* end = collation.placed + collation.placed_count;
    const PlacedCodePoint* at =
        std::lower_bound(collation.placed, end, code_point,
                         [](const PlacedCodePoint& p, uint32_t cp) {
                           return p.code_point < cp;
                         });
    if (at != end && at->code_point == code_point) {
      placed = at->weight;
      // Here a listed kByCodePoint means ignored, since a code point without a place is simply
      // absent from the list.
      ignored = placed == kByCodePoint;
    }
  }
  if (placed != kByCodePoint) {
    weight[0] = placed;
    *weight_length = 1;
  } else if (ignored) {
    *weight_length = 0;
  } else {
    BeyondKoi8(code_point, weight, weight_length);
  }
  // Returned for an ignored character too, so the caller can step past it.
  return length;
}

}  // namespace keysort
