// One sort or check of a text, set up from start to end: the mode chosen,
// the text prepared, every table sized and allocated, the records cut and
// ordered. main, the tests and the fuzz target all come in here.
#ifndef KEYSORT_DRIVER_CREW_SORT_TEXT_H_
#define KEYSORT_DRIVER_CREW_SORT_TEXT_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "crew/crew_sort.h"
#include "crew/thread_count.h"
#include "order/first_split.h"
#include "order/key_mode.h"
#include "order/text.h"
#include "order/utf8_keys.h"

enum class Purpose { kSort, kCheck };

// What SortText and CheckText raise for a text of more than kMaxLines
// lines, which record numbers do not reach, once its lines are counted.
struct TooManyLines {};

// A text being sorted or checked and its tables. The caller holds it, so
// that each block is reachable from the moment it is allocated.
struct Sorting {
  KeyMode mode = KeyMode::kBytes;
  Purpose purpose = Purpose::kSort;
  // Whether a final line feed ends the last line, so that an empty text has
  // no lines, instead of starting an empty one. Always so for a check.
  bool final_line_ends = false;
  // Whether a check finds a non-empty key equal to the one above it too.
  bool unique = false;
  // The threads each step takes, the caller's plan; the sort's crew, once
  // planned, in `crew`.
  const ThreadPlan* plan = nullptr;
  CrewTables crew{};
  // Bytes set aside before the text and written first: a UTF-8 byte-order
  // mark.
  const unsigned char* prefix = nullptr;
  int32_t prefix_length = 0;
  // The text as its lines are read, after the byte-order mark, its
  // carriage returns dropped: whether it ends with a line feed. And whether
  // its first line ended in a carriage return and a line feed, the line end
  // a file sorted in place keeps.
  bool ended = false;
  bool first_line_crlf = false;
  // The records. Their starts are 32-bit, in records.start, unless `wide`:
  // then 64-bit, in wide_start. PrepareText sets `wide` for a text of more
  // than kMaxNarrowLength bytes; a caller may set it first, to have them
  // wide whatever the length.
  Records records{};
  bool wide = false;
  int64_t* wide_start = nullptr;
  SortTables tables{};
  // The lines to write: the first `lines` records of tables.order, all of
  // them unless DropDuplicateKeys took some out.
  int32_t lines = 0;
  Utf8Cursor* cursor = nullptr;  // UTF-8 keys only

  // Calls work(records) with the records as their starts' width holds them.
  template <typename Work>
  auto WithRecords(Work work) const {
    if (!wide) return work(records);
    return work(WideRecords{records.data, records.length, records.count,
                            wide_start, records.key_length});
  }
  int64_t Start(int32_t r) const {
    return wide ? wide_start[r] : records.start[r];
  }
  const unsigned char* Line(int32_t r) const { return records.data + Start(r); }
  // One past record r's line feed.
  int64_t LineEnd(int32_t r) const {
    return r + 1 < records.count ? Start(r + 1) : records.length + 1;
  }
};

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
// once, there, on what is left. Fills SC.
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

// After the sort: keeps of each non-empty key only its first line, sets
// `lines` to how many are left and returns how many went. Unless first_of
// is null, sets first_of[r] for every record r to the first record with r's
// key where r went, else to -1.
int32_t DropDuplicateKeys(Sorting* sorting, int32_t* first_of = nullptr);

// After a check that found record r, r > 0, out of place: the first record
// with r's key where r's key equals the one above it (a duplicate), else -1.
int32_t DuplicatedRecord(const Sorting& checked, int32_t r);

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
  sorting->mode = mode;
  sorting->purpose = Purpose::kSort;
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
  sorting->mode = mode;
  sorting->purpose = Purpose::kCheck;
  sorting->final_line_ends = true;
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
  return checked.prefix_length + checked.records.length +
         (checked.ended ? 1 : 0);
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
bool FirstLinesInOrder(KeyMode mode, const unsigned char* data, int64_t length,
                       const ThreadPlan& plan, Allocate&& allocate) {
  const int64_t looked = std::min<int64_t>(length, kFirstLinesLooked);
  const auto* last =
      static_cast<const unsigned char*>(memrchr(data, '\n', looked));
  if (!last) return true;
  const auto lines = static_cast<int32_t>(last - data + 1);
  auto* copy = static_cast<unsigned char*>(allocate(lines + 1, 1));
  memcpy(copy, data, lines);
  Sorting first;
  const ThreadPlan one = plan.One();
  return CheckText(&first, one, mode, copy, lines, allocate) ==
         first.records.count;
}

// CheckText, after a look at the first lines, which a text in no order fails
// at once: returns -1 where they are out of order, the text left as it was
// and unchecked, for a caller that then sorts it; else what CheckText
// returns.
template <typename Allocate>
int32_t CheckAfterALook(Sorting* checked, const ThreadPlan& plan, KeyMode mode,
                        unsigned char* data, int64_t length,
                        Allocate&& allocate) {
  if (!FirstLinesInOrder(mode, data, length, plan, allocate)) return -1;
  return CheckText(checked, plan, mode, data, length, allocate);
}

#endif  // KEYSORT_DRIVER_CREW_SORT_TEXT_H_
