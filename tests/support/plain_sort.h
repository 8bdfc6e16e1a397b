// The plain L-pass counting sort, kept as the reference for the fast one:
// every pass visits every record, and a position at or past a record's key
// end weighs 0. It measures the keys itself, by the rule alone.
#ifndef KEYSORT_TESTS_SUPPORT_PLAIN_SORT_H_
#define KEYSORT_TESTS_SUPPORT_PLAIN_SORT_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "order/collation.h"
#include "order/text.h"

// The tests speak the tool's own names.
using namespace keysort;

// Returns the record numbers of `records` in output order, weighed through
// SC. Only `data`, `count` and `start` of `records` are read.
inline std::vector<int32_t> PlainSortRecords(const Records& records) {
  SC_init();
  const int32_t n = records.count;
  const unsigned char* text =
      reinterpret_cast<const unsigned char*>(records.data);
  std::vector<int32_t> key_length(n);
  int32_t longest = 0;
  for (int32_t r = 0; r < n; ++r) {
    const unsigned char* key = text + records.start[r];
    int32_t k = 0;
    while (k < kMaxKeyLength && key[k] != '\n' && key[k] != '=' &&
           key[k] != '[')
      ++k;
    key_length[r] = k;
    longest = std::max(longest, k);
  }
  auto weight = [&](int32_t r, int32_t p) -> int32_t {
    return p < key_length[r] ? SC[text[records.start[r] + p]] : 0;
  };
  std::vector<int32_t> order(n), scratch(n), counts(258);
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  // Each pass is stable, so running them from the last key position to the
  // first leaves the earliest differing position in charge.
  for (int32_t p = longest - 1; p >= 0; --p) {
    std::fill(counts.begin(), counts.end(), 0);
    for (int32_t i = 0; i < n; ++i) ++counts[weight(order[i], p) + 1];
    for (int w = 0; w < 256; ++w) counts[w + 1] += counts[w];
    for (int32_t i = 0; i < n; ++i) {
      int32_t r = order[i];
      scratch[counts[weight(r, p)]++] = r;
    }
    std::swap(order, scratch);
  }
  return order;
}

#endif  // KEYSORT_TESTS_SUPPORT_PLAIN_SORT_H_
