// The default key mode's out-of-line part.
#include "order/byte_keys.h"

namespace keysort {

int32_t TrimmedKeyLength(const unsigned char* record) {
  int32_t n = 0;
  while (n < kMaxKeyLength && !EndsKey(record[n])) ++n;
  while (n > 0 && record[n - 1] == 0) --n;
  return n;
}

}  // namespace keysort
