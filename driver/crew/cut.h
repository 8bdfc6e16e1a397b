// The cut on a crew of workers: the ranges that the line count made, each
// cut by one worker. Each range's records go into the first split behind
// those of every range before it, so that the split is the one a single
// sweep makes, whatever the number of threads.
#ifndef KEYSORT_DRIVER_CREW_CUT_H_
#define KEYSORT_DRIVER_CREW_CUT_H_

#include <cassert>
#include <cstdint>
#include <cstring>

#include "crew/tables.h"
#include "crew/workers.h"
#include "order/cut.h"
#include "order/first_split.h"
#include "order/text.h"
#include "order/text_ranges.h"

namespace keysort {

template <typename Keys, typename Offset>
struct CrewCut {
  TextRecords<Offset>* records;
  const Keys& keys;
  const SortTables* tables;  // null where no split is made
  const int32_t* ends;       // where each first group ends, for the split
  const CrewTables& crew;

  // Worker t takes ranges t, t + crew, ...: the same ranges, and so the same
  // split, on any crew.
  static void Task(void* context, int worker, int crew_size) {
    auto& task = *static_cast<CrewCut*>(context);
    const TextRanges& ranges = task.crew.ranges;
    for (int g = worker; g < ranges.count; g += crew_size) {
      const TextRange& range = ranges.at[g];
      FirstSplit split(task.crew.counters + g * kWeightCount,
                       task.tables ? *task.tables : SortTables{}, task.ends);
      CutRange(task.records, task.keys, task.tables ? &split : nullptr,
               range.first_record, range.first_record + range.records,
               range.begin);
    }
  }
};

// Cuts the records of the ranges that CountOnCrew counted, on as many
// threads; unless `tables` is null, places them in its first split from
// each range's cursors in crew.counters.
template <typename Keys, typename Offset>
void CrewCutRanges(TextRecords<Offset>* records, const Keys& keys,
                   const SortTables* tables, const int32_t* ends,
                   const CrewTables& crew) {
  CrewCut<Keys, Offset> task{records, keys, tables, ends, crew};
  WorkOnCrew(crew.ranges.count, CrewCut<Keys, Offset>::Task, &task, "cut");
}

// Cuts the records of the ranges that CountOnCrew counted, on as many
// threads, and makes the first split; leaves in `ends` where each first
// group ends. The counts table must hold the first counts.
template <typename Keys, typename Offset>
void CrewCutRecords(TextRecords<Offset>* records, const Keys& keys,
                    const SortTables& tables, const CrewTables& crew,
                    int32_t* ends) {
  CountsToCursors(crew.counters, crew.ranges.count, ends);
#ifndef NDEBUG
  for (int w = 0; w < kWeightCount; ++w)
    assert(ends[w] - (w ? ends[w - 1] : 0) == tables.counts[w]);
#endif
  CrewCutRanges(records, keys, &tables, ends, crew);
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_CUT_H_
