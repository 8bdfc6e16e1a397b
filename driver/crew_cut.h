// The cut on a crew of workers: the text in ranges of whole lines, each
// counted and then cut by one worker. Each range's records go into the first
// split behind those of every range before it, so that the split is the one
// a single sweep makes, whatever the number of threads.
#ifndef KEYSORT_DRIVER_CREW_CUT_H_
#define KEYSORT_DRIVER_CREW_CUT_H_

#include <cassert>
#include <cstdint>
#include <cstring>

#include "crew_sort.h"
#include "cut.h"
#include "first_split.h"
#include "line_scan.h"
#include "text.h"
#include "workers.h"

// A range of whole lines: text [begin, end), where data[end] is the line
// feed before the next range or the one behind the text.
struct TextRange {
  int32_t begin, end;
  int32_t first_record, records;
};

// Places records in the first split from a range's own cursors.
struct RangePlacer {
  int32_t* next;  // for each first weight, the slot its next record takes
  int32_t* order;
  WeightPack* packs;
  void Place(int32_t r, WeightPack first_pack) {
    int32_t slot = next[PackWeight(first_pack, 0)]++;
    order[slot] = r;
    packs[slot] = first_pack;
  }
};

template <typename Keys>
struct CrewCut {
  Records* records;
  const Keys& keys;
  const SortTables& tables;
  TextRange* ranges;
  int count;
  int32_t* counts;  // kWeightCount a range: first counts, then cursors

  // Worker t takes ranges t, t + crew, ...: the same ranges, and so the same
  // split, on any crew.
  static void Count(void* context, int worker, int crew) {
    auto& job = *static_cast<CrewCut*>(context);
    for (int g = worker; g < job.count; g += crew) {
      TextRange& range = job.ranges[g];
      range.records = CountByFirstWeight(job.records->data + range.begin,
                                         range.end - range.begin, job.keys,
                                         job.counts + g * kWeightCount) +
                      1;
    }
  }

  static void Cut(void* context, int worker, int crew) {
    auto& job = *static_cast<CrewCut*>(context);
    for (int g = worker; g < job.count; g += crew) {
      const TextRange& range = job.ranges[g];
      RangePlacer placer{job.counts + g * kWeightCount, job.tables.order,
                         job.tables.packs};
      CutRange(job.records, job.keys, &placer, range.first_record,
               range.first_record + range.records, range.begin);
    }
  }
};

// Cuts the text into up to `wanted` ranges of whole lines; returns how many.
inline int SplitText(const Records& records, int wanted, TextRange* ranges) {
  int count = 0;
  int32_t begin = 0;
  for (int t = 1; t <= wanted; ++t) {
    int32_t end = records.length;
    if (t < wanted) {
      int32_t from = static_cast<int32_t>(int64_t{records.length} * t / wanted);
      from = from < begin ? begin : from;
      auto* line_feed = static_cast<const unsigned char*>(
          memchr(records.data + from, '\n', records.length - from));
      if (line_feed) end = static_cast<int32_t>(line_feed - records.data);
    }
    ranges[count++] = {begin, end, 0, 0};
    if (end == records.length) break;
    begin = end + 1;
  }
  return count;
}

// Cuts the records on up to crew.workers threads and makes the first split,
// as Cut does; leaves in `ends` where each first group ends. The crew's
// counters, zero-filled, hold a range's counts each; the counts table must
// hold the first counts of the whole text.
template <typename Keys>
void CrewCutRecords(Records* records, const Keys& keys,
                    const SortTables& tables, const CrewTables& crew,
                    int32_t* ends) {
  TextRange ranges[kWeightCount];
  const int count = SplitText(*records, crew.workers, ranges);
  CrewCut<Keys> job{records, keys, tables, ranges, count, crew.counters};
  RunWorkers(count, CrewCut<Keys>::Count, &job, crew.alt_stacks);
  // Each range's records come after those of the ranges before it, in its
  // group as in the text.
  int32_t record = 0;
  for (int g = 0; g < count; ++g) {
    ranges[g].first_record = record;
    record += ranges[g].records;
  }
  assert(record == records->count);
  int32_t slot = 0;
  for (int w = 0; w < kWeightCount; ++w) {
    for (int g = 0; g < count; ++g) {
      int32_t* counted = crew.counters + g * kWeightCount + w;
      int32_t records_of_w = *counted;
      *counted = slot;
      slot += records_of_w;
    }
    assert(slot - (w ? ends[w - 1] : 0) == tables.counts[w]);
    ends[w] = slot;
  }
  RunWorkers(count, CrewCut<Keys>::Cut, &job, crew.alt_stacks);
}

#endif  // KEYSORT_DRIVER_CREW_CUT_H_
