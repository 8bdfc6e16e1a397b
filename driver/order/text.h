// The text and its records: where keys end, carriage returns, and the
// records a text is cut into.
//
// Records stay in place in the text; everything else moves only 32-bit
// record numbers. A record's start is a 32-bit offset in a text under 2 GiB
// and a 64-bit one in a larger text, chosen once for the text.
#ifndef KEYSORT_DRIVER_ORDER_TEXT_H_
#define KEYSORT_DRIVER_ORDER_TEXT_H_

#include <cstdint>
#include <initializer_list>

namespace keysort {

// The longest text whose records start at 32-bit offsets: its closing line
// feed at data[length] is within reach of one too.
constexpr int64_t kMaxNarrowLength = INT32_MAX - 1;

// The most lines a text may have: record numbers are signed 32-bit, and a
// sort's text has a record more than lines where it ends with a line feed.
constexpr int64_t kMaxLines = INT32_MAX - 1;

// A key is at most this many characters from the start of its record.
constexpr int32_t kMaxKeyLength = 100;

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
// moving the other bytes down, and returns the number kept.
int64_t CompactCarriageReturns(unsigned char* data, int64_t length);

// How written lines end: with a line feed, or with a carriage return and a
// line feed, as the lines of a file sorted in place whose first line had
// them.
enum class LineEnd { kLf, kCrLf };

// A text of `length` bytes and its records. n line feeds make n + 1 records:
// one at the start of the text and one after every line feed, the last one
// empty when the text ends with a line feed. Offsets are `Offset`s: int32_t
// for a text of at most kMaxNarrowLength bytes, else int64_t.
template <typename Offset>
struct TextRecords {
  // The text. data[length] must be a line feed, so that every record's line,
  // its line feed included, lies in one run of bytes.
  const unsigned char* data;
  int64_t length;
  int32_t count;  // number of records
  Offset* start;  // offset of each record's first byte
  // The number of weights of each record's key, as its key mode weighs it,
  // weights of 0 at its end left out. Null where no one reads it.
  int32_t* key_length;

  const unsigned char* Line(int32_t r) const { return data + start[r]; }
  // One past the record's line feed.
  int64_t LineEnd(int32_t r) const {
    return r + 1 < count ? start[r + 1] : length + 1;
  }
};

using Records = TextRecords<int32_t>;
using WideRecords = TextRecords<int64_t>;

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_TEXT_H_
