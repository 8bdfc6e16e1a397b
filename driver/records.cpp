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

// The bytes that end a key.
constexpr struct KeyEnds {
  bool at[256] = {};
  constexpr KeyEnds() : at() {
    for (char c : {'\n', '=', '['}) at[static_cast<unsigned char>(c)] = true;
  }
} kKeyEnds;

// The number of bytes the key scan passes over.
int32_t KeyScan(const char* record) {
  int32_t n = 0;
  while (n < kMaxKeyLength && !kKeyEnds.at[static_cast<unsigned char>(record[n])]) ++n;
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
    const char* record = data + begin;
    int32_t scanned = KeyScan(record);
    int32_t key = scanned;
    while (key > 0 && record[key - 1] == 0) --key;
    records->start[r] = begin;
    records->key_length[r] = key;
    if (key > longest) longest = key;
    const char* line_feed = static_cast<const char*>(
        memchr(record + scanned, '\n', records->length + 1 - begin - scanned));
    begin = static_cast<int32_t>(line_feed - data) + 1;
  }
  records->longest = longest;
}

namespace {

// How far ahead a sweep prefetches the text of the records it will visit.
constexpr int32_t kPrefetchDistance = 16;

// Weights travel with the order, four key positions to a 32-bit word, so
// that the passes read a record's text once every four positions instead of
// at every one: byte j of a record's word is its weight at position 4k + j,
// 4k being the pass position rounded down to a multiple of four.
constexpr int32_t kCarried = 4;

uint32_t CarriedWeights(const unsigned char* key, int32_t p) {
  uint32_t word = 0;
  for (int32_t j = p; j >= p - p % kCarried; --j) word = word << 8 | SC[key[j]];
  return word;
}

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

// Record numbers and their carried weights, slot by slot.
struct Slots {
  int32_t* order;
  uint32_t* carried;

  Slots operator+(int32_t offset) const { return {order + offset, carried + offset}; }
};

// One stable counting-sort pass at key position p over `total` records, all
// with keys longer than p, from `in` to `out`. The first `joining` of them
// have just joined and carry nothing yet.
void Pass(const Records& records, int32_t p, int32_t joining, int32_t total,
          Slots in, Slots out, int32_t* counts) {
  const unsigned char* text = reinterpret_cast<const unsigned char*>(records.data);
  const int32_t* start = records.start;
  const int shift = 8 * (p % kCarried);

  // Every record's word runs out at a multiple of four; then all of them,
  // and otherwise only the joining ones, read their text.
  const int32_t reading = p % kCarried == kCarried - 1 ? total : joining;
  for (int32_t i = 0; i < reading; ++i) {
    if (i + 2 * kPrefetchDistance < reading)
      __builtin_prefetch(start + in.order[i + 2 * kPrefetchDistance]);
    if (i + kPrefetchDistance < reading)
      __builtin_prefetch(text + start[in.order[i + kPrefetchDistance]] + p);
    in.carried[i] = CarriedWeights(text + start[in.order[i]], p);
  }

  // Counter w + 1 counts the records of weight w; after the running sum,
  // counter w is the slot of the next record of weight w.
  memset(counts, 0, (kWeightCount + 2) * sizeof *counts);
  for (int32_t i = 0; i < total; ++i) ++counts[(in.carried[i] >> shift & 0xFF) + 1];
  for (int w = 0; w < kWeightCount; ++w) counts[w + 1] += counts[w];

  for (int32_t i = 0; i < total; ++i) {
    uint32_t word = in.carried[i];
    int32_t slot = counts[word >> shift & 0xFF]++;
    out.order[slot] = in.order[i];
    out.carried[slot] = word;
  }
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

  // The records sorted so far fill the last `sorted` slots of `in`; the
  // joining ones are put right in front of them.
  Slots in{tables.order, tables.carried}, out{tables.scratch, tables.carried_scratch};
  int32_t sorted = 0;
  for (int32_t p = records.longest - 1; p >= 0; --p) {
    int32_t joining = group[p + 2] - group[p + 1];
    int32_t total = joining + sorted;
    memcpy(in.order + n - total, tables.by_length + group[p + 1],
           joining * sizeof *in.order);
    Pass(records, p, joining, total, in + (n - total), out + (n - total),
         tables.counts);
    sorted = total;
    std::swap(in, out);
  }
  // The empty keys come first, in input order.
  memcpy(in.order, tables.by_length, group[1] * sizeof *in.order);
  return in.order;
}
