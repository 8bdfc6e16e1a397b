// Big blocks, each held in a chain from its start until released, and huge
// pages handed out to workers in turn for their first touch, each touched a
// small page at a time, so that the same code touches memory without huge
// pages as well.
#include "crew/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>

#include "crew/workers.h"
#include "mylib.h"

namespace keysort {

namespace {

// Room before a small block for the chain, keeping the allocator's
// alignment.
constexpr long kSmallHeader = 16;

uintptr_t WholeHugePages(uintptr_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// The newest block as Calloc returned it. Each block's first word holds the
// one before it, so that a leak checker finds every block held from its
// start, and ReleaseBigBlocks finds them all.
void* newest_block = nullptr;

void* Chained(long bytes) {
  void* block = Calloc(bytes, 1);
  *static_cast<void**>(block) = newest_block;
  newest_block = block;
  return block;
}

// Whether big blocks start and end at huge pages: not where the address
// space is limited, since each would take up to two huge pages more of it
// than its bytes, which the budget does not count.
bool AlignsToHugePages() {
  static const bool aligns = [] {
    rlimit space;
    return getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY;
  }();
  return aligns;
}

}  // namespace

void* BigBlock(long count, long size) {
  long bytes;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes < 0) throw kBadSize;
  if (bytes < static_cast<long>(kHugePage) || !AlignsToHugePages())
    return static_cast<char*>(Chained(bytes + kSmallHeader)) + kSmallHeader;
  // The part handed out starts at a huge page boundary past the allocator's
  // own header, whose first page is already faulted in as a small one, and
  // ends at one, so that no part of it is left to small pages.
  uintptr_t whole = WholeHugePages(bytes);
  void* block = Chained(whole + kHugePage + sizeof(void*));
  uintptr_t begin =
      WholeHugePages(reinterpret_cast<uintptr_t>(block) + sizeof(void*));
  madvise(reinterpret_cast<void*>(begin), whole, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(begin);
}

void ReleaseBigBlocks() { ReleaseBigBlocksAfter(nullptr); }

BigBlockMark MarkBigBlocks() { return newest_block; }

void ReleaseBigBlocksAfter(BigBlockMark mark) {
  while (newest_block && newest_block != mark) {
    void* block = newest_block;
    newest_block = *static_cast<void**>(block);
    free(block);
  }
}

namespace {

constexpr uintptr_t kSmallPage = 4096;

struct Touch {
  const TableSpan* spans;
  int count;

  // Worker t takes the huge pages t, t + crew, ... of all the spans in turn.
  static void Task(void* context, int worker, int crew) {
    const auto& task = *static_cast<Touch*>(context);
    long page = 0;
    for (int s = 0; s < task.count; ++s) {
      auto begin = reinterpret_cast<uintptr_t>(task.spans[s].begin);
      const uintptr_t end = begin + task.spans[s].bytes;
      while (begin < end) {
        uintptr_t next = (begin & ~(kHugePage - 1)) + kHugePage;
        if (next > end) next = end;
        if (page++ % crew == worker) TouchRange(begin, next);
        begin = next;
      }
    }
  }

  // Writes a 0 into each small page in [begin, end): a write, not a read,
  // which would map a shared page of zeros and fault again on the write.
  static void TouchRange(uintptr_t begin, uintptr_t end) {
    for (uintptr_t at = begin; at < end;
         at = (at & ~(kSmallPage - 1)) + kSmallPage)
      *reinterpret_cast<volatile unsigned char*>(at) = 0;
  }
};

}  // namespace

void TouchTables(const TableSpan* spans, int count, int workers,
                 const char* phase) {
  Touch task{spans, count};
  WorkOnCrew(workers, Touch::Task, &task, phase);
}

}  // namespace keysort
