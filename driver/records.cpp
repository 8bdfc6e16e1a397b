#include "records.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "collation.h"
#include "utf8_keys.h"

int32_t DropCarriageReturns(char* data, int32_t length) {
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
  *kept = '\n';
  return static_cast<int32_t>(kept - data);
}

namespace {

// Weights are bytes, so a split counts 256 of them.
constexpr int kWeightCount = 256;

// In the default mode a key byte travels through the sort as its weight
// plus one (no byte weighs more than 191), so that a carried 0 means the key
// has ended and a group of 0 needs no look at the key lengths. A 0 byte
// inside a key then sorts above the end, not level with it; the order is the
// same, since a key never ends in a 0 byte: where one key has one and the
// other has ended, a later byte of the first weighs more than the end too.
unsigned char KeyWeight(unsigned char c) {
  return static_cast<unsigned char>(SC[c] + 1);
}

// Each byte's KeyWeight, or 0 for a byte that ends a key: in the scans of
// the text one lookup a byte tells both. Made from SC as it stands.
struct KeyByteWeights {
  unsigned char of[256];
  KeyByteWeights() : of() {
    for (int c = 0; c < 256; ++c)
      of[c] = EndsKey(static_cast<unsigned char>(c))
                  ? 0
                  : KeyWeight(static_cast<unsigned char>(c));
  }
};

// The number of key bytes of the record at `record`, trailing 0 bytes left
// out. Kept out of line: only keys with 0 bytes need it.
[[gnu::noinline]] int32_t TrimmedKeyLength(const unsigned char* record) {
  int32_t n = 0;
  while (n < kMaxKeyLength && !EndsKey(record[n])) ++n;
  while (n > 0 && record[n - 1] == 0) --n;
  return n;
}

// The weight the first position of the record at `record` carries, 0 for
// an empty key.
unsigned char FirstWeight(const unsigned char* record,
                          const KeyByteWeights& weights) {
  // A leading 0 byte is a key byte only if some other byte follows it.
  if (*record == 0) return TrimmedKeyLength(record) > 0 ? KeyWeight(0) : 0;
  return weights.of[*record];
}

unsigned char FirstUtf8Weight(const unsigned char* record) {
  if (EndsKey(*record)) return 0;
  unsigned char weight[kMaxWeightBytes];
  int weight_length;
  Utf8Weight(record, weight, &weight_length);
  return weight[0];
}

#ifdef __SSE2__
// Bit i tells whether at[i] is a line feed, for i from 0 to 63.
uint64_t LineFeedBits(const char* at) {
  const __m128i line_feeds = _mm_set1_epi8('\n');
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at) + k);
    auto found = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds)));
    bits |= uint64_t{found} << 16 * k;
  }
  return bits;
}
#endif

// Calls visit(record) for the record at the start of the text and for the
// one behind every line feed, and returns the number of line feeds. Where
// the processor compares 16 bytes at once, the line feeds are found 64 at a
// time, a bit each, so that no search starts for every short line; memchr
// finds the rest.
template <typename Visit>
int32_t VisitRecords(const char* data, int32_t length, Visit visit) {
  const char* const end = data + length;
  visit(reinterpret_cast<const unsigned char*>(data));
  int32_t found = 0;
  const char* rest = data;
#ifdef __SSE2__
  for (; end - rest >= 64; rest += 64) {
    for (uint64_t bits = LineFeedBits(rest); bits; bits &= bits - 1) {
      ++found;
      visit(reinterpret_cast<const unsigned char*>(rest) +
            __builtin_ctzll(bits) + 1);
    }
  }
#endif
  for (const char* p = rest;
       (p = static_cast<const char*>(memchr(p, '\n', end - p))); ++p) {
    ++found;
    visit(reinterpret_cast<const unsigned char*>(p + 1));
  }
  return found;
}

}  // namespace

int32_t CountLines(const char* data, int32_t length, bool utf8,
                   int32_t* first_counts) {
  if (!first_counts)
    return VisitRecords(data, length, [](const unsigned char*) {});
  if (utf8)
    return VisitRecords(data, length, [=](const unsigned char* record) {
      ++first_counts[FirstUtf8Weight(record)];
    });
  const KeyByteWeights weights;
  return VisitRecords(data, length, [&](const unsigned char* record) {
    ++first_counts[FirstWeight(record, weights)];
  });
}

FirstSplit::FirstSplit(const SortTables* tables) : tables_(tables) {
  if (!tables_) return;
  // The counts become the slots where each weight's records begin.
  int32_t slot = 0;
  for (int w = 0; w < kWeightCount; ++w) {
    int32_t records = tables_->counts[w];
    tables_->counts[w] = slot;
    slot += records;
  }
}

namespace {

// What the cut learns of a record's key.
struct ScannedKey {
  int32_t scanned;            // bytes before the key's end
  int32_t length;             // key bytes, trailing 0 bytes left out
  CarriedWeights first_word;  // the weights its first positions carry
};

// Clears the weights of `word` from position `key` on.
CarriedWeights WordBefore(CarriedWeights word, int32_t key) {
  if (key >= static_cast<int32_t>(sizeof word)) return word;
  return key <= 0 ? 0 : word & ~(~CarriedWeights{0} >> 8 * key);
}

// Byte by byte, for any key.
ScannedKey ScanAnyKey(const char* record, const KeyByteWeights& weights) {
  constexpr int32_t kFirst = sizeof(CarriedWeights);
  CarriedWeights word = 0;
  int32_t n = 0;
  for (; n < kFirst; ++n) {
    unsigned char weight = weights.of[static_cast<unsigned char>(record[n])];
    if (weight == 0) break;
    word |= CarriedWeights{weight} << WeightShift(n);
  }
  if (n == kFirst)
    while (n < kMaxKeyLength && !EndsKey(static_cast<unsigned char>(record[n])))
      ++n;
  int32_t key = n;
  while (key > 0 && record[key - 1] == 0) --key;
  return {n, key, WordBefore(word, key)};
}

#ifdef __SSE2__
// Bytes the short key scan reads at a record.
constexpr int32_t kShortScan = 16;

// For a key that ends within kShortScan bytes, which must be readable at
// `record`, and holds no 0 byte: 16 bytes are compared at once, so no
// branch turns on where the key ends. Returns false for any other key.
bool ScanShortKey(const char* record, const KeyByteWeights& weights,
                  ScannedKey* key) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
  __m128i ends =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                   _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('['))));
  auto end_bits = static_cast<unsigned>(_mm_movemask_epi8(ends));
  if (end_bits == 0) return false;
  int32_t n = __builtin_ctz(end_bits);
  auto zero_bits = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  if (zero_bits & ((1u << n) - 1)) return false;
  CarriedWeights word = 0;
  for (int32_t p = 0; p < static_cast<int32_t>(sizeof word); ++p)
    word |= CarriedWeights{weights.of[static_cast<unsigned char>(record[p])]}
            << WeightShift(p);
  *key = {n, n, WordBefore(word, n)};
  return true;
}
#endif

// The key of the record at `record`, behind which `room` bytes are
// readable.
ScannedKey ScanKey(const char* record, int32_t room,
                   const KeyByteWeights& weights) {
#ifdef __SSE2__
  ScannedKey key;
  if (room >= kShortScan && ScanShortKey(record, weights, &key)) return key;
#else
  (void)room;
#endif
  return ScanAnyKey(record, weights);
}

}  // namespace

void CutRecords(Records* records, const SortTables* first_split) {
  const char* data = records->data;
  const KeyByteWeights weights;
  FirstSplit split(first_split);
  int32_t begin = 0;
  for (int32_t r = 0; r < records->count; ++r) {
    // The line feed at data[length] stops the last key scan and the search.
    const char* record = data + begin;
    const int32_t room = records->length + 1 - begin;
    ScannedKey key = ScanKey(record, room, weights);
    records->start[r] = begin;
    if (records->key_length) records->key_length[r] = key.length;
    if (first_split) split.Place(r, key.first_word);
    // Short lines often end where their key does; that needs no search.
    const char* line_feed = record + key.scanned;
    if (*line_feed != '\n')
      line_feed =
          static_cast<const char*>(memchr(line_feed, '\n', room - key.scanned));
    begin = static_cast<int32_t>(line_feed - data) + 1;
  }
}

namespace {

// How far ahead a sweep prefetches the text of the records it will visit.
constexpr int32_t kPrefetchDistance = 16;
// Ranges shorter than this are ordered by ranking their words, which costs
// less than counting and distributing them.
constexpr int32_t kShortRange = 32;

// Weights travel with the records, eight key positions to a 64-bit word, the
// first in its most significant byte: a record's word taken at position 8k
// holds its carried weights at 8k to 8k + 7 (see KeyWeight; in UTF-8 the
// weight bytes themselves), 0 past the key's end. The text is read when a
// word is taken, every eighth position, so most records are read from the
// text once, front to back.
using Carried = CarriedWeights;
constexpr int32_t kCarried = sizeof(Carried);

// Most significant position first: the records are split by their weight at
// position 0, each group by its weight at 1, and so on, each split stable.
// Every group therefore stays in input order, and ties keep their input
// order, exactly as stable passes from the last position to the first would
// leave them. With kUtf8, positions are the bytes of the characters' weights.
template <bool kUtf8>
class Sorter {
 public:
  static constexpr int32_t kMaxDepth = kUtf8 ? kMaxUtf8KeyBytes : kMaxKeyLength;

  Sorter(const Records& records, const SortTables& tables)
      : text_(reinterpret_cast<const unsigned char*>(records.data)),
        start_(records.start),
        key_length_(records.key_length),
        weights_(),
        order_(tables.order),
        scratch_(tables.scratch),
        carried_(tables.carried),
        carried_scratch_(tables.carried_scratch),
        next_(tables.counts),
        cursor_(tables.cursor) {}

  // Goes on from the first split that the cut made: next_ holds where each
  // weight's records end.
  void SortAfterFirstSplit() {
    int32_t ends[kWeightCount];
    memcpy(ends, next_, sizeof ends);
    for (int w = 0, lo = 0; w < kWeightCount; lo = ends[w++])
      SortGroup(lo, ends[w], w, 0);
  }

  // Orders slots [lo, hi), whose records weigh the same at every position
  // before d, by their weights from d on. Each level of recursion goes at
  // least one position deeper, so it is at most kMaxDepth levels deep.
  void SortRange(int32_t lo, int32_t hi, int32_t d) {
    if (d >= kMaxDepth) return;
    if (d % kCarried == 0) TakeWords(lo, hi, d);
    const int shift = WeightShift(d % kCarried);
    int32_t size = hi - lo;
    if (size < kShortRange) {
      SortShortRange(lo, hi, d);
      return;
    }
    // counts[w] is how many records weigh w, and `present` has a bit for
    // each weight that some record has: a range seldom holds more than an
    // alphabet's worth, so only those are walked.
    int32_t counts[kWeightCount] = {};
    uint64_t present[kWeightCount / 64] = {};
    for (int32_t i = lo; i < hi; ++i) {
      unsigned w = carried_[i] >> shift & 0xFF;
      ++counts[w];
      present[w / 64] |= uint64_t{1} << w % 64;
    }
    // Each present weight's group starts where the one before it ends.
    int32_t groups = 0;
    int32_t begin[kWeightCount];
    unsigned char weight[kWeightCount];
    for (int32_t slot = 0, part = 0; part < kWeightCount / 64; ++part) {
      for (uint64_t bits = present[part]; bits; bits &= bits - 1) {
        int w = part * 64 + __builtin_ctzll(bits);
        weight[groups] = static_cast<unsigned char>(w);
        begin[groups++] = slot;
        next_[w] = slot;
        slot += counts[w];
      }
    }
    if (groups > 1) Distribute(lo, hi, shift);
    for (int32_t g = 0; g < groups; ++g) {
      int32_t end = g + 1 < groups ? begin[g + 1] : size;
      SortGroup(lo + begin[g], lo + end, weight[g], d);
    }
  }

 private:
  // Goes on with a group of equal weight w at d. A group of weight 0 whose
  // keys have all ended is in its final order.
  void SortGroup(int32_t lo, int32_t hi, int w, int32_t d) {
    if (hi - lo < 2) return;
    if (w == 0 && (!kUtf8 || AllEnded(lo, hi, d))) return;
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
      carried_[i] = kUtf8 ? Utf8Word(r, d) : ByteWord(r, d);
    }
  }

  // Only keys that go on at least to d come here: every other key has
  // carried a weight of 0 before d, and its group went no further. So the
  // word ends where the key does, or its last bytes are 0 bytes that the
  // key may end in, which then carry 0.
  Carried ByteWord(int32_t r, int32_t d) const {
    const unsigned char* key = text_ + start_[r];
    const int32_t end = std::min(d + kCarried, kMaxKeyLength);
    Carried word = 0;
    bool zero_bytes = false;
    for (int32_t p = d; p < end; ++p) {
      unsigned char weight = weights_.of[key[p]];
      if (weight == 0) break;
      zero_bytes |= key[p] == 0;
      word |= Carried{weight} << WeightShift(p - d);
    }
    if (zero_bytes) word = WordBefore(word, TrimmedKeyLength(key) - d);
    return word;
  }

  // The weights are decoded from where the record's cursor stands, and the
  // cursor moves on; words are taken at d = 0, 8, 16 ... in turn.
  Carried Utf8Word(int32_t r, int32_t d) {
    const unsigned char* record = text_ + start_[r];
    int offset = CursorOffset(cursor_[r]);
    int taken = CursorTaken(cursor_[r]);
    int32_t end = std::min(key_length_[r], d + kCarried);
    Carried word = 0;
    for (int32_t p = d; p < end;) {
      unsigned char weight[kMaxWeightBytes];
      int weight_length;
      int length = Utf8Weight(record + offset, weight, &weight_length);
      for (; taken < weight_length && p < end; ++taken, ++p)
        word |= Carried{weight[taken]} << WeightShift(p - d);
      if (taken == weight_length) {
        offset += length;
        taken = 0;
      }
    }
    cursor_[r] = Utf8Cursor(offset, taken);
    return word;
  }

  // A stable counting sort of the slots by their weights, through the
  // scratch tables, which hold any group of the first split.
  // next_[w] must hold where the records of weight w go, counted from lo.
  void Distribute(int32_t lo, int32_t hi, int shift) {
    for (int32_t i = lo; i < hi; ++i) {
      Carried word = carried_[i];
      int32_t slot = next_[word >> shift & 0xFF]++;
      scratch_[slot] = order_[i];
      carried_scratch_[slot] = word;
    }
    memcpy(order_ + lo, scratch_, (hi - lo) * sizeof *order_);
    memcpy(carried_ + lo, carried_scratch_, (hi - lo) * sizeof *carried_);
  }

  // A short range is ordered by its whole carried words at once: they hold
  // the weights from d to the next word boundary, all that is still
  // unsettled of them, so one stable ordering settles those positions
  // together. Runs of equal words go on at the boundary.
  void SortShortRange(int32_t lo, int32_t hi, int32_t d) {
    RankWords(lo, hi);
    const int32_t boundary = (d / kCarried + 1) * kCarried;
    for (int32_t i = lo, j; i < hi; i = j) {
      for (j = i + 1; j < hi && carried_[j] == carried_[i];) ++j;
      if (j - i > 1 && !WordsEnded(i, j, boundary)) SortRange(i, j, boundary);
    }
  }

  // Each slot goes where as many words are lower, or equal and before its
  // own: a stable order found without a branch on the words, which costs
  // less than the mispredicted branches of an insertion. Through the
  // scratch tables.
  void RankWords(int32_t lo, int32_t hi) {
    const int32_t size = hi - lo;
    const Carried* words = carried_ + lo;
    for (int32_t i = 0; i < size; ++i) {
      Carried word = words[i];
      int32_t rank = 0;
      for (int32_t j = 0; j < i; ++j) rank += words[j] <= word;
      for (int32_t j = i + 1; j < size; ++j) rank += words[j] < word;
      scratch_[rank] = order_[lo + i];
      carried_scratch_[rank] = word;
    }
    memcpy(order_ + lo, scratch_, size * sizeof *order_);
    memcpy(carried_ + lo, carried_scratch_, size * sizeof *carried_);
  }

  // Whether the keys of slots [lo, hi), whose words are equal, have all
  // ended before position `boundary`, where the words end. In the default
  // mode, a last carried weight of 0 says so; else the keys go on at least
  // to the boundary, and the next word tells.
  bool WordsEnded(int32_t lo, int32_t hi, int32_t boundary) const {
    if (!kUtf8) return (carried_[lo] & 0xFF) == 0;
    return AllEnded(lo, hi, boundary);
  }

  const unsigned char* text_;
  const int32_t* start_;
  const int32_t* key_length_;  // UTF-8 keys only
  const KeyByteWeights weights_;
  int32_t* order_;
  int32_t* scratch_;
  Carried* carried_;
  Carried* carried_scratch_;
  int32_t* next_;
  uint16_t* cursor_;
};

// The weights of record r's key, one byte a position, into `weights`, which
// has room for kMaxUtf8KeyBytes; returns how many.
int32_t KeyWeights(const Records& records, int32_t r, bool utf8,
                   unsigned char* weights) {
  const unsigned char* key =
      reinterpret_cast<const unsigned char*>(records.data) + records.start[r];
  int32_t length = records.key_length[r];
  if (!utf8) {
    for (int32_t p = 0; p < length; ++p) weights[p] = SC[key[p]];
    return length;
  }
  int32_t p = 0;
  while (p < length) {
    int weight_length;
    key += Utf8Weight(key, weights + p, &weight_length);
    p += weight_length;
  }
  return length;
}

}  // namespace

int32_t LargestFirstGroup(const int32_t* first_counts) {
  return *std::max_element(first_counts, first_counts + kWeightCount);
}

void SortRecords(const Records& records, const SortTables& tables) {
  Sorter<false>(records, tables).SortAfterFirstSplit();
}

void SortUtf8Records(const Records& records, const SortTables& tables) {
  Sorter<true>(records, tables).SortAfterFirstSplit();
}

int32_t FirstDisorder(const Records& records, bool utf8) {
  // Room for a last weight that runs past the key's counted length.
  unsigned char above[kMaxUtf8KeyBytes + kMaxWeightBytes];
  unsigned char here[kMaxUtf8KeyBytes + kMaxWeightBytes];
  int32_t above_length = 0;
  for (int32_t r = 0; r < records.count; ++r) {
    int32_t length = KeyWeights(records, r, utf8, here);
    // Positions past a key's end weigh 0 and no key ends in a 0 weight, so a
    // key that is the start of another sorts first.
    int order = memcmp(here, above, std::min(length, above_length));
    if (r > 0 && (order < 0 || (order == 0 && length < above_length))) return r;
    memcpy(above, here, length);
    above_length = length;
  }
  return records.count;
}
