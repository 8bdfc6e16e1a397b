// The misplaced lines of a sort, found in its spent tables.
#include "sort/misplaced.h"

#include <cstring>

#include "crew/cut.h"
#include "crew/memory.h"

namespace keysort {

namespace {

// Room for `bytes` of cleared bits: in the packs table, which the sort has
// spent, where it holds them.
void* BitsRoom(const Sorting& sorting, size_t bytes) {
  const size_t packs =
      sizeof(WeightPack) * static_cast<size_t>(sorting.crew.scratch_size);
  if (sorting.tables.packs && packs >= bytes)
    return memset(sorting.tables.packs, 0, bytes);
  return BigBlock(static_cast<long>(bytes), 1);
}

// The run ends' plain table: the packs' scratch, which the sort has spent,
// two ends for each of its entries.
int64_t PlainRoom(const Sorting& sorting) {
  return sorting.tables.packs_scratch ? 2 * int64_t{sorting.crew.scratch_size}
                                      : 0;
}

// Cuts the records again, their starts written afresh where they were
// spent, and with them each key's length where the mode keeps one.
void CutAgain(Sorting* sorting) {
  WithKeysAndRecords(*sorting, [&](const auto& keys, auto records) {
    CrewCutRanges(&records, keys, static_cast<const SortTables*>(nullptr),
                  nullptr, sorting->crew);
  });
}

}  // namespace

Misplaced FindMisplacedLines(Sorting* sorting) {
  const int32_t count = sorting->records.count;
  const int64_t words = WordsFor(count);
  auto* bits = static_cast<uint64_t*>(
      BitsRoom(*sorting, words * (2 * sizeof(uint64_t) + sizeof(int32_t))));
  // A wide start holds two of the 32-bit entries that the runs take.
  auto* runs = sorting->wide ? reinterpret_cast<int32_t*>(sorting->wide_start)
                             : sorting->records.start;
  const StayingLines stays(bits);
  const int32_t moved = FindMisplaced(
      sorting->tables.order, sorting->lines, count, runs,
      RunEnds(bits + words, reinterpret_cast<int32_t*>(bits + 2 * words), words,
              reinterpret_cast<int32_t*>(sorting->tables.packs_scratch),
              PlainRoom(*sorting)),
      stays);
  CutAgain(sorting);
  return {stays, moved};
}

}  // namespace keysort
