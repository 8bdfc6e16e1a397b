// The text in ranges of whole lines, for a crew: each range is counted and
// cut by one worker.
#ifndef KEYSORT_DRIVER_ORDER_TEXT_RANGES_H_
#define KEYSORT_DRIVER_ORDER_TEXT_RANGES_H_

#include <cstdint>
#include <cstring>

namespace keysort {

// A crew splits a text into this many ranges at most.
constexpr int kMaxRanges = 256;

// A range of whole lines: text [begin, end), where data[end] is the line
// feed before the next range or the one behind the text; its records, and
// the number of the first.
struct TextRange {
  int64_t begin, end;
  int32_t first_record, records;
};

struct TextRanges {
  int count = 0;
  TextRange at[kMaxRanges];
};

// Cuts data[0, length) into up to `wanted` (at most kMaxRanges) ranges of
// about equal size, each ending at a line feed or at the text's end.
inline void SplitText(const unsigned char* data, int64_t length, int wanted,
                      TextRanges* ranges) {
  ranges->count = 0;
  int64_t begin = 0;
  for (int t = 1; t <= wanted; ++t) {
    int64_t end = length;
    if (t < wanted) {
      int64_t from = length * t / wanted;
      from = from < begin ? begin : from;
      auto* line_feed = static_cast<const unsigned char*>(
          memchr(data + from, '\n', length - from));
      if (line_feed) end = line_feed - data;
    }
    ranges->at[ranges->count++] = {begin, end, 0, 0};
    if (end == length) break;
    begin = end + 1;
  }
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_TEXT_RANGES_H_
