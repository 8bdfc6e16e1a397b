// Memory for the text and the tables: big blocks in huge pages, held until
// the process moves on to another file, and their first touch on a crew.
//
// A fresh block is given page by page as it is first written. One fault for
// a 2 MiB huge page costs far less than 512 faults for 4 KiB each; and when
// threads first write the same huge page at once, the kernel clears a page
// for each of them and keeps one. So big blocks lie in whole huge pages, and
// before a crew writes its tables, each huge page of them is touched by one
// worker alone, in ranges that start and end on huge-page boundaries.
#ifndef KEYSORT_DRIVER_CREW_MEMORY_H_
#define KEYSORT_DRIVER_CREW_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace keysort {

// The size of a huge page, on which large blocks start and end.
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// A zero-filled block of count * size bytes from Calloc, raising what Calloc
// raises. Where the kernel agrees, a block of 2 MiB or more lies in huge
// pages, from its start to the end of its last huge page. Memory then holds
// up to 2 MiB a block more than is touched; a refusal changes nothing but
// the speed. Every block stays held until ReleaseBigBlocks.
void* BigBlock(long count, long size);

// Frees every block BigBlock has given, for a process that goes on to another
// file; none of them may be used afterwards.
void ReleaseBigBlocks();

// The blocks BigBlock has given so far, for ReleaseBigBlocksAfter.
using BigBlockMark = const void*;
BigBlockMark MarkBigBlocks();

// Frees every block BigBlock gave after `mark`, for a sort of one chunk
// after another; those given before it stay.
void ReleaseBigBlocksAfter(BigBlockMark mark);

// A table's bytes.
struct TableSpan {
  void* begin;
  size_t bytes;
};

// Touches every page of spans[0, count) on up to `workers` workers, each huge
// page by one of them. The spans must hold zeros, as fresh blocks do: the
// touch writes a zero. Noted on the timeline as `phase`.
void TouchTables(const TableSpan* spans, int count, int workers,
                 const char* phase = "touch tables");

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_MEMORY_H_
