// The sort core: a headword text cut into records, ordered by collated key.
//
// Records stay in place in the text; the sort moves only 32-bit record
// numbers. Callers allocate every table, so nothing here allocates.
#ifndef KEYSORT_DRIVER_RECORDS_H_
#define KEYSORT_DRIVER_RECORDS_H_

#include <cstdint>
#include <initializer_list>

// A key is at most this many bytes from the start of its record.
constexpr int kMaxKeyLength = 100;
// Counters in the count table; a split keeps one cursor per weight there.
constexpr int kCounterCount = 300;

// The bytes that end a key: a line feed, "=" and "[". A table, since the test
// runs for every key byte.
struct KeyEnds {
  bool at[256] = {};
  constexpr KeyEnds() : at() {
    for (unsigned char c : {'\n', '=', '['}) at[c] = true;
  }
};
inline constexpr KeyEnds kKeyEnds;
inline bool EndsKey(unsigned char c) { return kKeyEnds.at[c]; }

// Removes every carriage return from data[0, length), wherever it stands,
// and returns the number of bytes kept. A line feed goes behind them, at
// data[kept], where the last record ends; data[length] must be writable.
int32_t DropCarriageReturns(char* data, int32_t length);

// Returns the number of line feeds in data[0, length), behind which
// data[length] must be a line feed. Unless `first_counts` is null, also
// counts the records by the weight their first position carries through the
// sort (0 for an empty key) into first_counts[0, 256), for the sort's first
// split; with `utf8` the weights are those of UTF-8 characters. SC must be
// filled.
int32_t CountLines(const char* data, int32_t length, bool utf8,
                   int32_t* first_counts);

// A text of `length` bytes and its records. n line feeds make n + 1 records:
// one at the start of the text and one after every line feed, the last one
// empty when the text ends with a line feed.
struct Records {
  // The text. data[length] must be a line feed, so that every record's line,
  // its line feed included, lies in one run of bytes.
  const char* data;
  int32_t length;
  int32_t count;   // number of records
  int32_t* start;  // offset of each record's first byte
  // 0 to kMaxKeyLength, trailing 0 bytes left out. Null where no one reads
  // it: SortRecords carries the keys' ends with their weights.
  int32_t* key_length;

  // One past the record's line feed.
  int32_t LineEnd(int32_t r) const {
    return r + 1 < count ? start[r + 1] : length + 1;
  }
};

struct SortTables;

// Fills `start` and, unless it is null, `key_length` for every record. A key
// ends at the first "=", "[" or line feed, or after kMaxKeyLength bytes; a 0
// byte is a key byte. It weighs 0, as every position past the key's end
// does, so 0 bytes at the end of a key are not counted in its length: the
// key "ab" followed by a 0 byte sorts exactly as "ab". SC must be filled.
//
// Unless `first_split` is null, this sweep also makes the sort's first
// split: each record goes into `order`, with the weights of its first
// positions into `carried`, behind every record of a lower first weight and
// of its own before it. `counts` must hold CountLines' first counts on entry;
// SortRecords goes on from what is left there.
void CutRecords(Records* records, const SortTables* first_split);

// The most records that share a first weight: what the sort's scratch
// tables must hold.
int32_t LargestFirstGroup(const int32_t* first_counts);

// Weights that travel with the record numbers during the sort, one byte a
// key position, 0 where the key has ended. A word holds eight positions, the
// first in its most significant byte, so that words compare as their
// positions do.
using CarriedWeights = uint64_t;

// How far the weight of position p of a word, 0 to 7, is shifted in it.
constexpr int WeightShift(int32_t p) { return 56 - 8 * p; }

// Work tables for SortRecords. `order` and `carried` have an entry for each
// record, the scratch tables for each record of the largest group of the
// first split, and `counts` has kCounterCount.
struct SortTables {
  int32_t* order;
  int32_t* scratch;
  CarriedWeights* carried;          // weights that travel with `order` ...
  CarriedWeights* carried_scratch;  // ... and with `scratch`
  // On entry to the cut, CountLines' first counts; the cut leaves there where
  // each first group ends, and the sort uses the table for its splits.
  int32_t* counts;
  // UTF-8 keys only: where each record's next weight begins, as the cut
  // leaves it.
  uint16_t* cursor;
};

// Orders the records by their keys' weights in SC, position by position, the
// lower weight first; a position past a key's end weighs 0. Records with equal
// keys keep their input order. Goes on from the first split that CutRecords
// made in `tables`. Afterwards `order` holds the record numbers in output
// order.
void SortRecords(const Records& records, const SortTables& tables);

// The first split as a cut makes it, record by record in input order. Made
// with null tables it does nothing, and Place must not be called.
class FirstSplit {
 public:
  explicit FirstSplit(const SortTables* tables);
  void Place(int32_t r, CarriedWeights word) {
    int32_t slot = tables_->counts[word >> WeightShift(0)]++;
    tables_->order[slot] = r;
    tables_->carried[slot] = word;
  }

 private:
  const SortTables* tables_;
};

// SortRecords for records cut by CutUtf8Records: the keys are the bytes of
// their characters' weights.
void SortUtf8Records(const Records& records, const SortTables& tables);

// The first record whose key sorts before the key of the record above it, or
// records.count when they are in order. SC must be filled.
int32_t FirstDisorder(const Records& records, bool utf8);

#endif  // KEYSORT_DRIVER_RECORDS_H_
