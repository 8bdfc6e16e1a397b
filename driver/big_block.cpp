#include "big_block.h"

#include <sys/mman.h>

#include <cstdint>

#include "mylib.h"

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

uintptr_t WholeHugePages(uintptr_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// The start of the newest big block as Calloc returned it. Each block keeps
// the one before it just below the part it hands out, so that a leak checker
// finds every block held from its start, not only through its middle.
void* newest_block = nullptr;

}  // namespace

void* BigBlock(long count, long size) {
  long bytes = count * size;
  if (bytes < static_cast<long>(kHugePage)) return Calloc(count, size);
  // The part handed out starts at a huge page boundary past the allocator's
  // own header, whose first page is already faulted in as a small one, and
  // ends at one, so that no part of it is left to small pages.
  uintptr_t whole = WholeHugePages(bytes);
  void* block = Calloc(whole + kHugePage + sizeof(void*), 1);
  uintptr_t begin =
      WholeHugePages(reinterpret_cast<uintptr_t>(block) + sizeof(void*));
  reinterpret_cast<void**>(begin)[-1] = newest_block;
  newest_block = block;
  madvise(reinterpret_cast<void*>(begin), whole, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(begin);
}
