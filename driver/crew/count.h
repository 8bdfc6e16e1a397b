// The line count on a crew of workers: the text in ranges of whole lines,
// each counted by one worker, for a sort by the weight its records' first
// positions carry, so that the cut can place each range's records behind
// those of every range before it.
#ifndef KEYSORT_DRIVER_CREW_COUNT_H_
#define KEYSORT_DRIVER_CREW_COUNT_H_

#include <cstdint>
#include <cstring>

#include "crew/tables.h"
#include "crew/workers.h"
#include "order/first_split.h"
#include "order/line_scan.h"
#include "order/text_ranges.h"

namespace keysort {

// Counts each range's records, for a sort by first weight into its
// counters, unless `refuse_returns` is set and the range holds a carriage
// return.
template <typename Keys>
struct CrewCount {
  const unsigned char* data;
  const Keys& keys;
  CrewTables& crew;
  bool by_weight;
  bool refuse_returns;
  bool returns[kMaxRanges];
  // Each range's records, counted wide: a text of more than record numbers
  // reach is refused once they are summed.
  int64_t records[kMaxRanges];

  // Worker t takes ranges t, t + crew, ...
  static void Task(void* context, int worker, int crew_size) {
    auto& task = *static_cast<CrewCount*>(context);
    TextRanges& ranges = task.crew.ranges;
    for (int g = worker; g < ranges.count; g += crew_size) {
      TextRange& range = ranges.at[g];
      const int64_t length = range.end - range.begin;
      task.returns[g] = task.refuse_returns && memchr(task.data + range.begin,
                                                      '\r', length) != nullptr;
      if (task.returns[g]) continue;
      const unsigned char* text = task.data + range.begin;
      task.records[g] =
          1 + (task.by_weight
                   ? CountByFirstWeight(text, length, task.keys,
                                        task.crew.counters + g * kWeightCount)
                   : CountLineFeeds(text, length));
    }
  }
};

// Splits data[0, length), data[length] a line feed, into ranges for up to
// `wanted` threads and counts their records; unless first_counts is null,
// by first weight, as CountByFirstWeight does, into crew->counters, a
// range's counts each, and their sums into first_counts. Returns the number
// of records, which the caller must refuse past record numbers' reach
// before it uses the ranges; or, where `refuse_returns` is set and the text
// holds a carriage return, -1 with nothing counted and no ranges left.
template <typename Keys>
int64_t CountOnCrew(const unsigned char* data, int64_t length, const Keys& keys,
                    int wanted, bool refuse_returns, CrewTables* crew,
                    int32_t* first_counts) {
  SplitText(data, length, wanted, &crew->ranges);
  const int count = crew->ranges.count;
  memset(crew->counters, 0, sizeof *crew->counters * kWeightCount * count);
  CrewCount<Keys> task{data,           keys, *crew, first_counts != nullptr,
                       refuse_returns, {},   {}};
  WorkOnCrew(count, CrewCount<Keys>::Task, &task, "count");
  int64_t records = 0;
  for (int g = 0; g < count; ++g) {
    if (task.returns[g]) {
      // The ranges end with the count that made them: a text whose returns
      // are dropped is counted, and cut, anew.
      crew->ranges.count = 0;
      return -1;
    }
    crew->ranges.at[g].first_record = static_cast<int32_t>(records);
    crew->ranges.at[g].records = static_cast<int32_t>(task.records[g]);
    records += task.records[g];
  }
  for (int g = 0; first_counts && g < count; ++g)
    for (int w = 0; w < kWeightCount; ++w)
      first_counts[w] += crew->counters[g * kWeightCount + w];
  return records;
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_COUNT_H_
