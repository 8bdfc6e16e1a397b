#include "big_block.h"

#include <sys/mman.h>

#include <cstdint>

#include "mylib.h"

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

}  // namespace

void* BigBlock(long count, long size) {
  void* block = Calloc(count, size);
  // Only whole huge pages inside the block are advised.
  uintptr_t begin =
      (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end =
      (reinterpret_cast<uintptr_t>(block) + count * size) & ~(kHugePage - 1);
  if (block && end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  return block;
}
