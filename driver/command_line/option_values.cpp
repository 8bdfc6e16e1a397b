// The values of --parallel and --memory read from their digits.
#include "command_line/option_values.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "crew/limits.h"
#include "crew/workers.h"
#include "sort/budget.h"

namespace keysort {

int ThreadCount(const char* digits) {
  if (!digits || *digits == 0) return 0;
  long n = 0;
  for (const char* d = digits; *d; ++d) {
    if (*d < '0' || *d > '9') return 0;
    n = n * 10 + (*d - '0');
    // Tested after every digit, so `n` is at most kMaxWorkers before the next multiplication and a
    // long string of digits cannot overflow it.
    if (n > kMaxWorkers) return 0;
  }
  return static_cast<int>(n);
}

long long MemorySize(const char* size) {
  // strtoull would accept leading spaces and a sign, turning "-1" into a huge number, so the first
  // character must be a digit.
  if (!size || *size < '0' || *size > '9') return 0;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success.
  errno = 0;
  const unsigned long long n = strtoull(size, &end, 10);
  if (errno != 0) return 0;
  long long bytes = 0;
  if (strcmp(end, "%") == 0) {
    if (n < 1 || n > 100) return 0;
    bytes = static_cast<long long>(static_cast<double>(PhysicalMemory()) *
                                   static_cast<double>(n) / 100);
  } else {
    static const struct {
      const char* suffix;
      int shift;
    } kSuffixes[] = {{"", 0},   {"K", 10}, {"k", 10}, {"M", 20},
                     {"m", 20}, {"G", 30}, {"g", 30}};
    // Stays -1 unless the whole rest matches a suffix, so "5MB" is refused.
    int shift = -1;
    for (const auto& s : kSuffixes)
      if (strcmp(end, s.suffix) == 0) shift = s.shift;
    // Compared before shifting, so no bits are lost: with "G" the largest `n` is 8589934591.
    if (shift < 0 || n > (static_cast<unsigned long long>(LLONG_MAX) >> shift))
      return 0;
    bytes = static_cast<long long>(n << shift);
  }
  return bytes < kMinMemory ? 0 : bytes;
}

}  // namespace keysort
