// The one place that names both key modes: each step is chosen for the mode
// once, and the cut, the sort and the check run on that mode's weights.
#include "sort_setup.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "byte_keys.h"
#include "collation.h"
#include "crew_cut.h"
#include "cut.h"
#include "first_touch.h"
#include "line_scan.h"
#include "order_check.h"
#include "radix_sort.h"
#include "thread_count.h"
#include "workers.h"

namespace {

// Calls work(keys) with the sorting's key mode.
template <typename Work>
auto WithKeys(const Sorting& sorting, Work work) {
  if (sorting.mode == KeyMode::kUtf8)
    return work(Utf8Keys(sorting.records.key_length, sorting.cursor));
  return work(ByteKeys());
}

}  // namespace

void PrepareText(Sorting* sorting, unsigned char* data, int32_t length) {
  if (sorting->mode == KeyMode::kUtf8 && length >= kByteOrderMarkLength &&
      memcmp(data, kByteOrderMark, kByteOrderMarkLength) == 0) {
    sorting->prefix = data;
    sorting->prefix_length = kByteOrderMarkLength;
    data += kByteOrderMarkLength;
    length -= kByteOrderMarkLength;
  }
  length = DropCarriageReturns(data, length);
  SC_init();
  if (sorting->final_line_ends && length == 0) {
    sorting->records = Records{data, 0, 0, nullptr, nullptr};
    return;
  }
  if (sorting->final_line_ends && data[length - 1] == '\n') --length;
  int32_t line_feeds = WithKeys(*sorting, [&](const auto& keys) {
    if (sorting->purpose == Purpose::kCheck)
      return CountLineFeeds(data, length);
    return CountByFirstWeight(data, length, keys, sorting->tables.counts);
  });
  sorting->records = Records{data, length, line_feeds + 1, nullptr, nullptr};
}

namespace {

// The first groups' sizes, largest first, into sizes[0, kWeightCount).
void GroupsLargestFirst(const Sorting& sorting, int32_t* sizes) {
  std::copy(sorting.tables.counts, sorting.tables.counts + kWeightCount, sizes);
  std::sort(sizes, sizes + kWeightCount, std::greater<int32_t>());
}

// By default a crew grows only while its workers' scratch, the largest
// groups, holds at most half of the records, so that threads cost a few
// bytes a line; --parallel=N asks for its N whatever they cost.
int WorkersWithin(const int32_t* sizes, int wanted, int32_t records) {
  int workers = 1;
  for (int32_t scratch = sizes[0]; workers < wanted; ++workers) {
    scratch += sizes[workers];
    if (scratch > records / 2) break;
  }
  return workers;
}

}  // namespace

void PlanCrew(Sorting* sorting) {
  int32_t sizes[kWeightCount];
  GroupsLargestFirst(*sorting, sizes);
  const int groups = static_cast<int>(std::count_if(
      sizes, sizes + kWeightCount, [](int32_t n) { return n > 1; }));
  const int32_t records = sorting->records.count;
  int workers = std::min(
      {sorting->threads > 0 ? sorting->threads : DefaultThreads(records),
       groups, kMaxWorkers});
  if (sorting->threads == 0 && workers > 1)
    workers = WorkersWithin(sizes, workers, records);
  sorting->crew.workers = std::max(workers, 1);
}

TableSizes SizeTables(const Sorting& sorting) {
  const int32_t count = sorting.records.count;
  const bool utf8 = sorting.mode == KeyMode::kUtf8;
  if (sorting.purpose == Purpose::kCheck)
    return {count, count, 0, 0, 0, 0, 0, 0, 0};
  // A carried 0 marks the end of a byte key, so only UTF-8 keys need their
  // lengths to sort. Scratch holds a first group for each worker, the
  // largest ones: for one worker, the largest.
  int32_t sizes[kWeightCount];
  GroupsLargestFirst(sorting, sizes);
  const int workers = sorting.crew.workers;
  int32_t scratch = 0;
  for (int t = 0; t < workers; ++t) scratch += sizes[t];
  return {count,
          utf8 ? count : 0,
          count,
          scratch,
          count,
          scratch,
          utf8 ? count : 0,
          workers * kWeightCount,
          static_cast<int32_t>((workers - 1) * kWorkerAltStackSize)};
}

void TouchCrewTables(const Sorting& sorting, const TableSizes& sizes) {
  if (sorting.crew.workers < 2) return;
  const Records& records = sorting.records;
  const SortTables& tables = sorting.tables;
  const CrewTables& crew = sorting.crew;
  const TableSpan spans[] = {
      {records.start, sizes.start * sizeof *records.start},
      {records.key_length, sizes.key_length * sizeof *records.key_length},
      {tables.order, sizes.order * sizeof *tables.order},
      {tables.scratch, sizes.scratch * sizeof *tables.scratch},
      {tables.packs, sizes.packs * sizeof *tables.packs},
      {tables.packs_scratch, sizes.packs_scratch * sizeof *tables.packs_scratch},
      {sorting.cursor, sizes.cursor * sizeof *sorting.cursor},
      {crew.counters, sizes.worker_counters * sizeof *crew.counters}};
  TouchTables(spans, sizeof spans / sizeof *spans, crew.workers,
              crew.alt_stacks);
}

void CutAndSort(Sorting* sorting) {
  WithKeys(*sorting, [&](auto keys) {
    if (sorting->crew.workers == 1) {
      FirstSplit split(sorting->tables);
      Cut(&sorting->records, keys, &split);
      RadixSort(sorting->records, sorting->tables, keys);
      return;
    }
    int32_t ends[kWeightCount];
    CrewCutRecords(&sorting->records, keys, sorting->tables, sorting->crew,
                   ends);
    // The counters go on as the sort's, which sets each before using it.
    CrewRadixSort(sorting->records, sorting->tables, keys, sorting->crew, ends);
  });
}

int32_t CutAndCheck(Sorting* sorting) {
  return WithKeys(*sorting, [&](const auto& keys) {
    Cut(&sorting->records, keys, nullptr);
    return FirstDisorder(sorting->records, keys);
  });
}
