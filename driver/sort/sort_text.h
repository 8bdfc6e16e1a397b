// One sort or check of a text, set up from start to end: the text prepared,
// every table sized and allocated, the records cut and ordered or checked.
// main, the tests and the fuzz target all come in here.
#ifndef KEYSORT_DRIVER_SORT_SORT_TEXT_H_
#define KEYSORT_DRIVER_SORT_SORT_TEXT_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "crew/plan.h"
#include "crew/tables.h"
#include "order/cursor_keys.h"
#include "order/first_split.h"
#include "order/key_mode.h"
#include "order/text.h"
#include "order/utf8_keys.h"
#include "sort/sorting.h"

namespace keysort {

// The entries of each table that a sort or check takes once the lines are
// counted, 0 for a table it does not need.
struct TableSizes {
  int32_t start, key_length, order, scratch, packs, packs_scratch, cursor;
};

// Sets the text data[0, length) up in sorting->records, data[length]
// writable: a UTF-8 byte-order mark at its first byte set aside, carriage
// returns dropped, the lines counted by ranges, one a thread of the count's
// crew (for a sort, by their first weights into the counts table and the
// crew's counters, which must be there), a final line feed taken as
// final_line_ends says. Whether the text ends with a line feed is judged
// once, there, on what is left.
void PrepareText(Sorting* sorting, unsigned char* data, int64_t length);

// Plans the sort's crew: how many workers its first groups can use.
void PlanCrew(Sorting* sorting);

// What the prepared text needs, its crew planned.
TableSizes SizeTables(const Sorting& sorting);

// On a crew, has the workers touch every table that AllocateTables took,
// before any is written, so that no two fault the same huge page: the counts
// table, written since the line count, excepted.
void TouchCrewTables(const Sorting& sorting, const TableSizes& sizes);

// Cuts the records, making the first split, and sorts them: afterwards
// tables.order holds the output order.
void CutAndSort(Sorting* sorting);

// Cuts the records and returns the first whose key sorts before the one
// above it, or records.count when they are in order.
int32_t CutAndCheck(Sorting* sorting);

// `entries` of T from allocate(count, size), which raises when it cannot;
// none for 0 entries.
template <typename T, typename Allocate>
T* TakeTable(Allocate& allocate, int32_t entries) {
  return entries == 0 ? nullptr : static_cast<T*>(allocate(entries, sizeof(T)));
}

// Takes every table that `sizes` names, each held in `sorting` as soon as
// it exists.
template <typename Allocate>
void AllocateTables(Sorting* sorting, const TableSizes& sizes,
                    Allocate& allocate) {
  Records& records = sorting->records;
  SortTables& tables = sorting->tables;
  if (sorting->wide)
    sorting->wide_start = TakeTable<int64_t>(allocate, sizes.start);
  else
    records.start = TakeTable<int32_t>(allocate, sizes.start);
  records.key_length = TakeTable<int32_t>(allocate, sizes.key_length);
  tables.order = TakeTable<int32_t>(allocate, sizes.order);
  tables.scratch = TakeTable<int32_t>(allocate, sizes.scratch);
  tables.packs = TakeTable<WeightPack>(allocate, sizes.packs);
  tables.packs_scratch = TakeTable<WeightPack>(allocate, sizes.packs_scratch);
  sorting->cursor = TakeTable<Utf8Cursor>(allocate, sizes.cursor);
  // The workers' scratch is the scratch tables themselves, in slices.
  sorting->crew.scratch = tables.scratch;
  sorting->crew.packs_scratch = tables.packs_scratch;
}

// Takes the tables of every crew the sort may run: counters for crew.most
// threads.
template <typename Allocate>
void AllocateCrewTables(Sorting* sorting, Allocate& allocate) {
  sorting->crew.counters =
      TakeTable<int32_t>(allocate, sorting->plan->Most() * kWeightCount);
}

// Sorts data[0, length), which must have one writable byte behind it, in
// `mode`, on the threads `plan` gives, every block from `allocate`;
// afterwards sorting->tables.order holds the output order of
// sorting->records. Keeps final_line_ends as the caller set it, and `wide`
// where the caller set it. Raises TooManyLines, or what `allocate` raises.
// The plan must outlive the sorting.
template <typename Allocate>
void SortText(Sorting* sorting, const ThreadPlan& plan, KeyMode mode,
              unsigned char* data, int64_t length, Allocate&& allocate) {
  sorting->request.mode = mode;
  sorting->request.purpose = Purpose::kSort;
  sorting->plan = &plan;
  sorting->tables.counts = TakeTable<int32_t>(allocate, kCounterCount);
  AllocateCrewTables(sorting, allocate);
  PrepareText(sorting, data, length);
  PlanCrew(sorting);
  const TableSizes sizes = SizeTables(*sorting);
  AllocateTables(sorting, sizes, allocate);
  TouchCrewTables(*sorting, sizes);
  CutAndSort(sorting);
  sorting->lines = sorting->records.count;
}

// Checks the order of data[0, length) as SortText would sort it: returns
// the first record out of order, or records.count.
template <typename Allocate>
int32_t CheckText(Sorting* sorting, const ThreadPlan& plan, KeyMode mode,
                  unsigned char* data, int64_t length, Allocate&& allocate) {
  sorting->request.mode = mode;
  sorting->request.purpose = Purpose::kCheck;
  sorting->request.final_line_ends = true;
  sorting->plan = &plan;
  AllocateCrewTables(sorting, allocate);
  PrepareText(sorting, data, length);
  const TableSizes sizes = SizeTables(*sorting);
  AllocateTables(sorting, sizes, allocate);
  TouchCrewTables(*sorting, sizes);
  return CutAndCheck(sorting);
}

// The length of the text that CheckText left, from its start: without its
// carriage returns, for sorting it once checked.
inline int64_t CheckedTextLength(const Sorting& checked) {
  return checked.shape.prefix_length + checked.records.length +
         (checked.shape.ended ? 1 : 0);
}

// Lines a sort in place looks at first, before it checks the whole text: at
// most this many bytes of them.
constexpr int32_t kFirstLinesLooked = 64 << 10;

// Whether the first whole lines of data[0, length), within
// kFirstLinesLooked bytes, are in order as CheckText finds: a look that
// costs next to nothing, and that a text in no order fails at once. Checks
// a copy, on one thread of `plan`'s, so that the text stays as it is; true
// where no line feed lies within those bytes.
template <typename Allocate>
bool FirstLinesInOrder(KeyMode mode, const Collation& collation,
                       const unsigned char* data, int64_t length,
                       const ThreadPlan& plan, Allocate&& allocate) {
  const int64_t looked = std::min<int64_t>(length, kFirstLinesLooked);
  const auto* last =
      static_cast<const unsigned char*>(memrchr(data, '\n', looked));
  if (!last) return true;
  const auto lines = static_cast<int32_t>(last - data + 1);
  auto* copy = static_cast<unsigned char*>(allocate(lines + 1, 1));
  memcpy(copy, data, lines);
  Sorting first;
  first.request.collation = &collation;
  const ThreadPlan one = plan.One();
  return CheckText(&first, one, mode, copy, lines, allocate) ==
         first.records.count;
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_SORT_TEXT_H_
