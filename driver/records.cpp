#include "records.h"

#include <cstring>
#include <utility>

#include "collation.h"

int32_t DropCarriageReturns(char* data, int32_t length, int32_t* line_feeds) {
  char* const end = data + length;
  char* kept = static_cast<char*>(memchr(data, '\r', length));
  if (!kept) kept = end;
  // Everything before the first carriage return stays where it is; after it,
  // each run between carriage returns moves down in one piece.
  for (char* run = kept; run < end;) {
    ++run;  // past the carriage return
    char* next = static_cast<char*>(memchr(run, '\r', end - run));
    if (!next) next = end;
    memmove(kept, run, next - run);
    kept += next - run;
    run = next;
  }
  int32_t count = 0;
  for (const char* p = data; (p = static_cast<const char*>(
                                  memchr(p, '\n', kept - p))) != nullptr;
       ++p)
    ++count;
  *line_feeds = count;
  return static_cast<int32_t>(kept - data);
}

namespace {

int32_t KeyLength(const char* record) {
  int32_t n = 0;
  while (n < kMaxKeyLength && record[n] != '\n' && record[n] != '=' &&
         record[n] != '[')
    ++n;
  return n;
}

// Weights are bytes, so a pass counts 256 of them.
constexpr int kWeightCount = 256;

}  // namespace

void CutRecords(Records* records) {
  const char* data = records->data;
  int32_t longest = 0;
  int32_t begin = 0;
  for (int32_t r = 0; r < records->count; ++r) {
    // The line feed at data[length] stops the last key scan and the search.
    int32_t key = KeyLength(data + begin);
    records->start[r] = begin;
    records->key_length[r] = key;
    if (key > longest) longest = key;
    begin = static_cast<int32_t>(
        static_cast<const char*>(memchr(data + begin, '\n',
                                        records->length + 1 - begin)) -
        data) + 1;
  }
  records->longest = longest;
}

const int32_t* SortRecords(const Records& records, int32_t* order,
                           int32_t* scratch, int32_t* counts) {
  const int32_t n = records.count;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(records.data);
  auto weight = [&](int32_t r, int32_t p) -> int32_t {
    return p < records.key_length[r] ? SC[text[records.start[r] + p]] : 0;
  };
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  // Each pass is stable, so running them from the last key position to the
  // first leaves the earliest differing position in charge.
  for (int32_t p = records.longest - 1; p >= 0; --p) {
    memset(counts, 0, (kWeightCount + 2) * sizeof *counts);
    // Counter w + 1 counts the records of weight w ...
    for (int32_t i = 0; i < n; ++i) ++counts[weight(order[i], p) + 1];
    // ... and after the running sum counter w is the slot of the next record
    // of weight w.
    for (int w = 0; w < kWeightCount; ++w) counts[w + 1] += counts[w];
    for (int32_t i = 0; i < n; ++i) {
      int32_t r = order[i];
      scratch[counts[weight(r, p)]++] = r;
    }
    std::swap(order, scratch);
  }
  return order;
}
