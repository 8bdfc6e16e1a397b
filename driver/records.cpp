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
  while (n > 0 && record[n - 1] == 0) --n;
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

namespace {

// How far ahead a sweep prefetches the text of the records it will visit.
constexpr int32_t kPrefetchDistance = 16;

// group[l] .. group[l + 1] are the slots of `by_length` holding the records
// of key length l, in input order.
using Groups = int32_t[kMaxKeyLength + 2];

void GroupByLength(const Records& records, int32_t* by_length, Groups& group) {
  int32_t next[kMaxKeyLength + 1] = {};
  for (int32_t r = 0; r < records.count; ++r) ++next[records.key_length[r]];
  group[0] = 0;
  for (int l = 0; l <= kMaxKeyLength; ++l) {
    group[l + 1] = group[l] + next[l];
    next[l] = group[l];
  }
  for (int32_t r = 0; r < records.count; ++r)
    by_length[next[records.key_length[r]]++] = r;
}

// One stable counting-sort pass at key position p over the records of
// `first`, then those of `rest`, into `out`. All of them have keys longer
// than p.
void Pass(const Records& records, int32_t p, const int32_t* first,
          int32_t first_count, const int32_t* rest, int32_t rest_count,
          int32_t* out, const SortTables& tables) {
  const unsigned char* text =
      reinterpret_cast<const unsigned char*>(records.data) + p;
  const int32_t* start = records.start;
  unsigned char* weights = tables.weights;
  int32_t* counts = tables.counts;

  memset(counts, 0, (kWeightCount + 2) * sizeof *counts);
  // Counter w + 1 counts the records of weight w. Each weight is kept for the
  // distributing sweep, which then reads it in order instead of from the text.
  auto count = [&](const int32_t* slots, int32_t n, unsigned char* kept) {
    for (int32_t i = 0; i < n; ++i) {
      if (i + kPrefetchDistance < n)
        __builtin_prefetch(text + start[slots[i + kPrefetchDistance]]);
      unsigned char w = SC[text[start[slots[i]]]];
      kept[i] = w;
      ++counts[w + 1];
    }
  };
  count(first, first_count, weights);
  count(rest, rest_count, weights + first_count);

  // After the running sum, counter w is the slot of the next record of
  // weight w.
  for (int w = 0; w < kWeightCount; ++w) counts[w + 1] += counts[w];

  auto distribute = [&](const int32_t* slots, int32_t n, const unsigned char* kept) {
    for (int32_t i = 0; i < n; ++i) out[counts[kept[i]]++] = slots[i];
  };
  distribute(first, first_count, weights);
  distribute(rest, rest_count, weights + first_count);
}

}  // namespace

// The classic lexicographic sort of strings of different lengths. Before the
// pass at position p, the records whose keys end at or before p + 1 all
// weigh 0 from p + 1 on, the least there is, so they come first in input
// order, ahead of every longer key; a 0 byte at a key's end would weigh the
// same, which is why key lengths leave such bytes out. A pass therefore sorts
// only the records with longer keys: those whose key ends at p + 1 join in
// input order, ahead of those already sorted, and one stable pass orders
// them all by their weight at p. Work is in proportion to the key bytes, not
// to the longest key times the records.
const int32_t* SortRecords(const Records& records, const SortTables& tables) {
  const int32_t n = records.count;
  Groups group;
  GroupByLength(records, tables.by_length, group);

  // The sorted records of the passes so far fill order[n - sorted, n).
  int32_t* order = tables.order;
  int32_t* scratch = tables.scratch;
  int32_t sorted = 0;
  for (int32_t p = records.longest - 1; p >= 0; --p) {
    const int32_t* joining = tables.by_length + group[p + 1];
    int32_t joining_count = group[p + 2] - group[p + 1];
    int32_t total = joining_count + sorted;
    Pass(records, p, joining, joining_count, order + n - sorted, sorted,
         scratch + n - total, tables);
    sorted = total;
    std::swap(order, scratch);
  }
  // The empty keys come first, in input order.
  memcpy(order, tables.by_length, group[1] * sizeof *order);
  return order;
}
