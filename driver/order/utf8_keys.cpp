// The UTF-8 key mode's tables and decoding: KOI8-R's code points, and the
// weights of what the inline fast paths leave.
#include "order/utf8_keys.h"

#include <cstring>

namespace keysort {

const uint16_t kKoi8UpperHalf[128] = {
    // 0x80: box drawing, blocks, mathematical signs, the no-break space
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,  //
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,  //
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,  //
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,  //
    // 0xA0: double box drawing, ё and Ё, the copyright sign
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,  //
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,  //
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,  //
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,  //
    // 0xC0: small letters, in KOI8-R's order (ю а б ц ...)
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  //
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  //
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  //
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  //
    // 0xE0: capitals, 32 above their small letters
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  //
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  //
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  //
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,  //
};

Koi8Bytes::Koi8Bytes() {
  for (int b = 0; b < 128; ++b) of[kKoi8UpperHalf[b]] = 0x80 + b;
}
const Koi8Bytes kKoi8Bytes;

namespace {

constexpr uint32_t kBeyondKoi8 = 0xFF;  // first weight byte past KOI8-R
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
  if (s[1] < low || s[1] > high) return 0;
  uint32_t value = c & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if (!Continues(s[i])) return 0;
    value = value << 6 | (s[i] & 0x3F);
  }
  *code_point = value;
  return length;
}

namespace {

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
  int length = DecodeUtf8(text, &code_point);
  if (length == 0) {
    BeyondKoi8(kInvalidBase + text[0], weight, weight_length);
    return 1;
  }
  unsigned char koi8 =
      code_point < 0x80 ? static_cast<unsigned char>(code_point)
      : code_point <= kLastKoi8CodePoint ? kKoi8Bytes.of[code_point]
                                         : 0;
  if (code_point < 0x80 || koi8 != 0) {
    weight[0] = collation[koi8];
    *weight_length = 1;
  } else {
    BeyondKoi8(code_point, weight, weight_length);
  }
  return length;
}

}  // namespace keysort
