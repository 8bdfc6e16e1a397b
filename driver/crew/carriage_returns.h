// The carriage-return drop on a crew: the text in ranges of whole lines,
// each compacted in place by one worker, then moved down on the calling
// thread behind the ranges before it, so that the text is the one a single
// sweep leaves, whatever the number of threads.
#ifndef KEYSORT_DRIVER_CREW_CARRIAGE_RETURNS_H_
#define KEYSORT_DRIVER_CREW_CARRIAGE_RETURNS_H_

#include <cstdint>
#include <cstring>

#include "crew/workers.h"
#include "order/text.h"
#include "order/text_ranges.h"

namespace keysort {

struct CrewDrop {
  unsigned char* data;
  const TextRanges* ranges;
  int64_t kept[kMaxRanges];  // bytes each range keeps, at its start

  // Worker t takes ranges t, t + crew, ..., each with the line feed behind
  // it, so that a carriage return right before that one goes too.
  static void Task(void* context, int worker, int crew_size) {
    auto& task = *static_cast<CrewDrop*>(context);
    const TextRanges& ranges = *task.ranges;
    for (int g = worker; g < ranges.count; g += crew_size) {
      const TextRange& range = ranges.at[g];
      const int64_t line_feed = g + 1 < ranges.count ? 1 : 0;
      task.kept[g] = CompactCarriageReturns(
          task.data + range.begin, range.end - range.begin + line_feed);
    }
  }
};

// Removes every carriage return from data[0, length), wherever it stands,
// on up to `wanted` threads, and returns the bytes kept; a line feed then
// goes behind them, at data[kept], where the last record ends, so
// data[length] must be writable. Leaves `ranges` empty: they were the
// text's before the drop.
inline int64_t DropReturnsOnCrew(unsigned char* data, int64_t length,
                                 int wanted, TextRanges* ranges) {
  SplitText(data, length, wanted, ranges);
  // Off the stack, as the crew's own arrays are: about 2 KiB.
  static CrewDrop task;
  task.data = data;
  task.ranges = ranges;
  WorkOnCrew(ranges->count, CrewDrop::Task, &task, "drop returns");
  int64_t kept = 0;
  for (int g = 0; g < ranges->count; ++g) {
    memmove(data + kept, data + ranges->at[g].begin, task.kept[g]);
    kept += task.kept[g];
  }
  ranges->count = 0;
  data[kept] = '\n';
  return kept;
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_CARRIAGE_RETURNS_H_
