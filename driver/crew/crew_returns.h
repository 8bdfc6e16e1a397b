// The carriage-return drop on a crew: the text in ranges of whole lines,
// each compacted in place by one worker, then moved down on the calling
// thread behind the ranges before it, so that the text is the one a single
// sweep leaves, whatever the number of threads.
#ifndef KEYSORT_DRIVER_CREW_CREW_RETURNS_H_
#define KEYSORT_DRIVER_CREW_CREW_RETURNS_H_

#include <cstdint>
#include <cstring>

#include "crew/crew_sort.h"
#include "crew/workers.h"
#include "order/text.h"
#include "order/text_ranges.h"

struct CrewDrop {
  unsigned char* data;
  const TextRanges* ranges;
  int64_t kept[kMaxRanges];  // bytes each range keeps, at its start
  Returns found[kMaxRanges];

  // Worker t takes ranges t, t + crew, ..., each with the line feed behind
  // it, so that a carriage return right before that one is seen to be.
  static void Job(void* context, int worker, int crew_size) {
    auto& job = *static_cast<CrewDrop*>(context);
    const TextRanges& ranges = *job.ranges;
    for (int g = worker; g < ranges.count; g += crew_size) {
      const TextRange& range = ranges.at[g];
      const int64_t line_feed = g + 1 < ranges.count ? 1 : 0;
      job.found[g] = Returns{};
      job.kept[g] = CompactCarriageReturns(job.data + range.begin,
                                           range.end - range.begin + line_feed,
                                           &job.found[g]);
    }
  }
};

// DropCarriageReturns on up to `wanted` threads, through crew->ranges, which
// it leaves empty: they were the text's before the drop.
inline int64_t DropReturnsOnCrew(unsigned char* data, int64_t length,
                                 int wanted, CrewTables* crew, Returns* found) {
  SplitText(data, length, wanted, &crew->ranges);
  // Off the stack, as the crew's own arrays are: about 6 KiB.
  static CrewDrop job;
  job.data = data;
  job.ranges = &crew->ranges;
  RunWorkers(crew->ranges.count, CrewDrop::Job, &job);
  int64_t kept = 0;
  *found = Returns{};
  for (int g = 0; g < crew->ranges.count; ++g) {
    memmove(data + kept, data + crew->ranges.at[g].begin, job.kept[g]);
    kept += job.kept[g];
    found->count += job.found[g].count;
    found->before_line_feeds += job.found[g].before_line_feeds;
  }
  crew->ranges.count = 0;
  data[kept] = '\n';
  return kept;
}

#endif  // KEYSORT_DRIVER_CREW_CREW_RETURNS_H_
