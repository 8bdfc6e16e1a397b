// A sort or check set up from start to end, the steps on the key mode the
// sorting names.
#include "sort/sort_text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>

#include "crew/carriage_returns.h"
#include "crew/check.h"
#include "crew/count.h"
#include "crew/cut.h"
#include "crew/memory.h"
#include "crew/sort.h"
#include "order/byte_keys.h"
#include "order/collation.h"

namespace keysort {

namespace {

// The text without its final line feed where final_line_ends says so.
int64_t WithoutFinalLineFeed(const Sorting& sorting, const unsigned char* data,
                             int64_t length) {
  return sorting.request.final_line_ends && length > 0 &&
                 data[length - 1] == '\n'
             ? length - 1
             : length;
}

// The records of data[0, length), data[length] a line feed, counted by
// ranges (one for one thread), for a sort by first weight into the counts
// table. Where refuse_returns is set, -1 with nothing counted if the text
// holds a carriage return: each range looks for one as it is counted.
int64_t CountRecords(Sorting* sorting, const unsigned char* data,
                     int64_t length, bool refuse_returns) {
  const bool sort = sorting->request.purpose == Purpose::kSort;
  return WithKeys(*sorting, [&](const auto& keys) {
    return CountOnCrew(data, length, keys, sorting->plan->ForText(length),
                       refuse_returns, &sorting->crew,
                       sort ? sorting->tables.counts : nullptr);
  });
}

// Whether data[0, length) holds a byte that `collation` ignores.
bool HoldsAnIgnoredByte(const Collation& collation, const unsigned char* data,
                        int64_t length) {
  if (!collation.ignores_bytes) return false;
  for (int b = 0; b < 256; ++b)
    if (collation.ignored_byte[b] && memchr(data, b, length)) return true;
  return false;
}

// Whether the first line of data[0, length) ends in a carriage return and a
// line feed.
bool FirstLineEndsInCrLf(const unsigned char* data, int64_t length) {
  const auto* line_feed =
      static_cast<const unsigned char*>(memchr(data, '\n', length));
  return line_feed && line_feed > data && line_feed[-1] == '\r';
}

}  // namespace

void PrepareText(Sorting* sorting, unsigned char* data, int64_t length) {
  if (sorting->request.mode == KeyMode::kUtf8 && sorting->request.starts_text &&
      StartsWithByteOrderMark(data, length)) {
    sorting->shape.prefix = data;
    sorting->shape.prefix_length = kByteOrderMarkLength;
    data += kByteOrderMarkLength;
    length -= kByteOrderMarkLength;
  }
  sorting->shape.first_line_crlf = FirstLineEndsInCrLf(data, length);
  sorting->shape.skips_bytes =
      sorting->request.mode == KeyMode::kBytes &&
      HoldsAnIgnoredByte(*sorting->request.collation, data, length);
  // A text without carriage returns is counted as it stands; else they are
  // dropped and the text counted then. Where a final line feed ends the last
  // line, only an empty text has no lines: a lone line feed is one.
  int64_t records = -1;
  int64_t kept = WithoutFinalLineFeed(*sorting, data, length);
  if (length > 0 || !sorting->request.final_line_ends) {
    data[kept] = '\n';
    records = CountRecords(sorting, data, kept, true);
  }
  if (records < 0) {
    length = DropReturnsOnCrew(data, length, sorting->plan->ForText(length),
                               &sorting->crew.ranges);
    kept = WithoutFinalLineFeed(*sorting, data, length);
    records = length == 0 && sorting->request.final_line_ends
                  ? 0
                  : CountRecords(sorting, data, kept, false);
  }
  // The line feed at data[length] is the one the drop or the count put
  // there: the text's own last byte is the one before it.
  sorting->shape.ended = length > 0 && data[length - 1] == '\n';
  // A final line feed that starts an empty record is no line of the text.
  const bool empty_last =
      !sorting->request.final_line_ends && sorting->shape.ended;
  if (records - (empty_last ? 1 : 0) > kMaxLines) throw TooManyLines{};
  sorting->records =
      Records{data, kept, static_cast<int32_t>(records), nullptr, nullptr};
  sorting->wide = sorting->wide || kept > kMaxNarrowLength;
}

namespace {

// The first groups' sizes, largest first, into sizes[0, kWeightCount).
void GroupsLargestFirst(const Sorting& sorting, int32_t* sizes) {
  std::copy(sorting.tables.counts, sorting.tables.counts + kWeightCount, sizes);
  std::sort(sizes, sizes + kWeightCount, std::greater<int32_t>());
}

}  // namespace

void PlanCrew(Sorting* sorting) {
  int32_t sizes[kWeightCount];
  GroupsLargestFirst(*sorting, sizes);
  const int32_t records = sorting->records.count;
  const int workers = sorting->plan->ForSort(records, sizes[0]);
  sorting->crew.workers = workers;
  sorting->crew.scratch_size =
      sorting->plan->ForScratch(sizes, workers, records);
}

TableSizes SizeTables(const Sorting& sorting) {
  const int32_t count = sorting.records.count;
  const bool cursors = sorting.CursorKeyed();
  if (sorting.request.purpose == Purpose::kCheck)
    return {count, count, 0, 0, 0, 0, 0};
  // A carried 0 marks the end of a byte key, so only keys read through
  // cursors need their lengths to sort. The packs and scratch hold the
  // crew's first parts: for one worker, the largest first group.
  const int32_t scratch = sorting.crew.scratch_size;
  return {count,   cursors ? count : 0, count, scratch, scratch,
          scratch, cursors ? count : 0};
}

void TouchCrewTables(const Sorting& sorting, const TableSizes& sizes) {
  const int touch =
      sorting.plan->ForTouch(sorting.crew.workers, sorting.crew.ranges.count);
  if (touch == 0) return;
  const Records& records = sorting.records;
  const SortTables& tables = sorting.tables;
  const TableSpan spans[] = {
      {sorting.wide ? static_cast<void*>(sorting.wide_start) : records.start,
       sizes.start *
           (sorting.wide ? sizeof *sorting.wide_start : sizeof *records.start)},
      {records.key_length, sizes.key_length * sizeof *records.key_length},
      {tables.order, sizes.order * sizeof *tables.order},
      {tables.scratch, sizes.scratch * sizeof *tables.scratch},
      {tables.packs, sizes.packs * sizeof *tables.packs},
      {tables.packs_scratch,
       sizes.packs_scratch * sizeof *tables.packs_scratch},
      {sorting.cursor, sizes.cursor * sizeof *sorting.cursor}};
  TouchTables(spans, sizeof spans / sizeof *spans, touch);
}

// The cut goes by the line count's ranges, and the sort's crew is planned
// apart: either may be one thread alone.
void CutAndSort(Sorting* sorting) {
  const SortTables& tables = sorting->tables;
  const CrewTables& crew = sorting->crew;
  WithKeysAndRecords(*sorting, [&](auto keys, auto records) {
    int32_t ends[kWeightCount];
    CrewCutRecords(&records, keys, tables, crew, ends);
    CrewRadixSort(records, tables, keys, crew, *sorting->plan, ends);
  });
}

int32_t CutAndCheck(Sorting* sorting) {
  return WithKeysAndRecords(*sorting, [&](const auto& keys, auto records) {
    using Keys = std::decay_t<decltype(keys)>;
    if (sorting->request.unique)
      return CrewFirstDisorder<Keys, true>(&records, keys, sorting->crew);
    return CrewFirstDisorder(&records, keys, sorting->crew);
  });
}

}  // namespace keysort
