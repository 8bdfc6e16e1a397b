// The tables' first touch on a crew. A table's memory is given page by page
// as it is first written; when threads first write the same huge page at
// once, the kernel clears a page for each of them and keeps one. So before
// a crew writes its tables, each huge page of them is touched by one worker
// alone, in ranges that start and end on huge-page boundaries.
#ifndef KEYSORT_DRIVER_CREW_FIRST_TOUCH_H_
#define KEYSORT_DRIVER_CREW_FIRST_TOUCH_H_

#include <cstddef>
#include <cstdint>

// The size of a huge page, on which large blocks start and end.
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// A table's bytes.
struct TableSpan {
  void* begin;
  size_t bytes;
};

// Touches every page of spans[0, count) on up to `workers` workers, each huge
// page by one of them. The spans must hold zeros, as fresh blocks do: the
// touch writes a zero.
void TouchTables(const TableSpan* spans, int count, int workers);

#endif  // KEYSORT_DRIVER_CREW_FIRST_TOUCH_H_
