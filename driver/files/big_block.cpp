// Huge-page blocks, each held in a chain from its start until released.
#include "files/big_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "crew/first_touch.h"
#include "mylib.h"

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

}  // namespace

void* BigBlock(long count, long size) {
  long bytes;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes < 0) throw kBadSize;
  if (bytes < static_cast<long>(kHugePage))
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

void ReleaseBigBlocks() {
  while (newest_block) {
    void* block = newest_block;
    newest_block = *static_cast<void**>(block);
    free(block);
  }
}
