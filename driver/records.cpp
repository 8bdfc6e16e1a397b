#include "records.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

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
  *line_feeds = static_cast<int32_t>(std::count(data, kept, '\n'));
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
  while (n < kMaxKeyLength &&
         !kKeyEnds.at[static_cast<unsigned char>(record[n])])
    ++n;
  return n;
}

// Weights are bytes, so a split counts 256 of them.
constexpr int kWeightCount = 256;

}  // namespace

void CutRecords(Records* records) {
  const char* data = records->data;
  int32_t begin = 0;
  for (int32_t r = 0; r < records->count; ++r) {
    // The line feed at data[length] stops the last key scan and the search.
    const char* record = data + begin;
    int32_t scanned = KeyScan(record);
    int32_t key = scanned;
    while (key > 0 && record[key - 1] == 0) --key;
    records->start[r] = begin;
    records->key_length[r] = key;
    const char* line_feed = static_cast<const char*>(
        memchr(record + scanned, '\n', records->length + 1 - begin - scanned));
    begin = static_cast<int32_t>(line_feed - data) + 1;
  }
}

namespace {

// How far ahead a sweep prefetches the text of the records it will visit.
constexpr int32_t kPrefetchDistance = 16;
// Ranges shorter than this are ordered by insertion, which costs less than
// walking 256 counters.
constexpr int32_t kShortRange = 32;

// Weights travel with the records, eight key positions to a 64-bit word:
// byte j of a record's word is its weight at position 8k + j, 0 past the
// key's end. The text is read when a word is taken, every eighth position,
// so most records are read from the text once, front to back.
using Carried = uint64_t;
constexpr int32_t kCarried = sizeof(Carried);

// Most significant position first: the records are split by their weight at
// position 0, each group by its weight at 1, and so on, each split stable.
// Every group therefore stays in input order, and ties keep their input
// order, exactly as stable passes from the last position to the first would
// leave them.
class Sorter {
 public:
  Sorter(const Records& records, const SortTables& tables)
      : text_(reinterpret_cast<const unsigned char*>(records.data)),
        start_(records.start),
        key_length_(records.key_length),
        order_(tables.order),
        scratch_(tables.scratch),
        carried_(tables.carried),
        carried_scratch_(tables.carried_scratch),
        next_(tables.counts) {}

  // Orders slots [lo, hi), whose records weigh the same at every position
  // before d, by their weights from d on. Each level of recursion is one
  // position deeper, so it is at most kMaxKeyLength levels deep.
  void SortRange(int32_t lo, int32_t hi, int32_t d) {
    if (d == kMaxKeyLength) return;
    if (d % kCarried == 0) TakeWords(lo, hi, d);
    const int shift = 8 * (d % kCarried);
    int32_t size = hi - lo;
    if (size < kShortRange) {
      SortShortRange(lo, hi, d, shift);
      return;
    }
    // bounds[w] is where the records of weight w start, bounds[w + 1] where
    // they end.
    int32_t bounds[kWeightCount + 1] = {};
    for (int32_t i = lo; i < hi; ++i)
      ++bounds[(carried_[i] >> shift & 0xFF) + 1];
    bool one_group = false;
    for (int w = 0; w < kWeightCount; ++w) {
      one_group |= bounds[w + 1] == size;
      bounds[w + 1] += bounds[w];
    }
    if (!one_group) Distribute(lo, hi, shift, bounds);
    for (int w = 0; w < kWeightCount; ++w)
      SortGroup(lo + bounds[w], lo + bounds[w + 1], w, d);
  }

 private:
  // Goes on with a group of equal weight w at d. A group of weight 0 whose
  // keys have all ended is in its final order.
  void SortGroup(int32_t lo, int32_t hi, int w, int32_t d) {
    if (hi - lo < 2) return;
    if (w == 0 && AllEnded(lo, hi, d)) return;
    SortRange(lo, hi, d + 1);
  }

  bool AllEnded(int32_t lo, int32_t hi, int32_t d) const {
    for (int32_t i = lo; i < hi; ++i)
      if (key_length_[order_[i]] > d) return false;
    return true;
  }

  // Takes every slot's word for positions d to d + 7 from the text.
  void TakeWords(int32_t lo, int32_t hi, int32_t d) {
    for (int32_t i = lo; i < hi; ++i) {
      if (i + kPrefetchDistance < hi)
        __builtin_prefetch(text_ + start_[order_[i + kPrefetchDistance]] + d);
      int32_t r = order_[i];
      const unsigned char* key = text_ + start_[r];
      int32_t end = std::min(key_length_[r], d + kCarried);
      Carried word = 0;
      for (int32_t p = end - 1; p >= d; --p) word = word << 8 | SC[key[p]];
      carried_[i] = word;
    }
  }

  // A stable counting sort of the slots by their weights.
  void Distribute(int32_t lo, int32_t hi, int shift, const int32_t* bounds) {
    memcpy(next_, bounds, kWeightCount * sizeof *next_);
    for (int32_t i = lo; i < hi; ++i) {
      Carried word = carried_[i];
      int32_t slot = lo + next_[word >> shift & 0xFF]++;
      scratch_[slot] = order_[i];
      carried_scratch_[slot] = word;
    }
    memcpy(order_ + lo, scratch_ + lo, (hi - lo) * sizeof *order_);
    memcpy(carried_ + lo, carried_scratch_ + lo, (hi - lo) * sizeof *carried_);
  }

  // Stable insertion by the weights at d, then each run of equal weights on
  // at d + 1.
  void SortShortRange(int32_t lo, int32_t hi, int32_t d, int shift) {
    auto weight = [&](int32_t i) { return carried_[i] >> shift & 0xFF; };
    for (int32_t i = lo + 1; i < hi; ++i) {
      Carried word = carried_[i];
      int32_t r = order_[i];
      int32_t j = i;
      for (; j > lo && weight(j - 1) > (word >> shift & 0xFF); --j) {
        carried_[j] = carried_[j - 1];
        order_[j] = order_[j - 1];
      }
      carried_[j] = word;
      order_[j] = r;
    }
    for (int32_t i = lo, j; i < hi; i = j) {
      for (j = i + 1; j < hi && weight(j) == weight(i);) ++j;
      SortGroup(i, j, static_cast<int>(weight(i)), d);
    }
  }

  const unsigned char* text_;
  const int32_t* start_;
  const int32_t* key_length_;
  int32_t* order_;
  int32_t* scratch_;
  Carried* carried_;
  Carried* carried_scratch_;
  int32_t* next_;
};

}  // namespace

void SortRecords(const Records& records, const SortTables& tables) {
  for (int32_t r = 0; r < records.count; ++r) tables.order[r] = r;
  Sorter(records, tables).SortRange(0, records.count, 0);
}
