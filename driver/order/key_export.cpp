// Keys as hex: the weights a key mode gives a key, in two digits each.
#include "order/key_export.h"

#include "order/collation.h"
#include "order/text.h"

namespace {

// Returns the position past the two digits, so that calls chain; no terminating 0 is written.
char* PutHex(char* out, unsigned char weight) {
  static const char kDigits[] = "0123456789abcdef";
  *out++ = kDigits[weight >> 4];
  *out++ = kDigits[weight & 15];
  return out;
}

}  // namespace

// Trimming goes by weight: "Ab" and a 0 byte give 6162, while a 0 byte between letters stays as
// 00.
int32_t ByteKeyHex(const unsigned char* head, char* hex) {
  int32_t length = 0;
  while (length < kMaxKeyLength && !EndsKey(head[length])) ++length;
  while (length > 0 && SC[head[length - 1]] == 0) --length;
  for (int32_t i = 0; i < length; ++i) hex = PutHex(hex, SC[head[i]]);
  return 2 * length;
}

int32_t Utf8KeyHex(const unsigned char* head, char* hex) {
  unsigned char weights[kMaxUtf8KeyBytes];
  int32_t weighed = 0, length = 0;
  const unsigned char* p = head;
  // The limit counts characters, not weights, of which one character may give several.
  for (int characters = 0; characters < kMaxKeyLength && !EndsKey(*p);
       ++characters) {
    int weight_length;
    p += Utf8Weight(p, weights + weighed, &weight_length);
    // Weights 61 00 62 take length to 1, leave it there, then take it to 3: an inner 0 is kept, a
    // trailing one dropped.
    for (int i = 0; i < weight_length; ++i)
      if (weights[weighed + i] != 0) length = weighed + i + 1;
    weighed += weight_length;
  }
  for (int32_t i = 0; i < length; ++i) hex = PutHex(hex, weights[i]);
  return 2 * length;
}
