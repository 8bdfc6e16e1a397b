// What a text costs in memory, and the budget it is sorted within: one
// place for the bytes a line's tables take, which SizeTables allocates, so
// that the choice between a sort in memory and a sort in runs, and the size
// of each run, follow the tables as they are.
#ifndef KEYSORT_DRIVER_SORT_BUDGET_H_
#define KEYSORT_DRIVER_SORT_BUDGET_H_

#include <algorithm>
#include <cstdint>

#include "order/collation.h"
#include "order/key_mode.h"
#include "order/text.h"
#include "sort/sorting.h"

namespace keysort {

// The smallest budget --memory takes.
constexpr int64_t kMinMemory = int64_t{16} << 20;

// Bytes beside the text and its tables that a sort takes whatever its size:
// the counts, the crews' counters, a block of lines being written and the
// slack of the heap.
constexpr int64_t kFixedBytes = int64_t{6} << 20;

// The most bytes of tables a line takes: its start, its place in the order
// and in the scratch, its pack of weights and the scratch's (the last three
// held only for the parts being sorted, but those may hold every record);
// where keys are read through cursors, its key's length and its cursor too. A
// check takes the start and the key's length alone.
constexpr int64_t TableBytesPerLine(Purpose purpose, bool cursors, bool wide) {
  const int64_t start = wide ? sizeof(int64_t) : sizeof(int32_t);
  if (purpose == Purpose::kCheck) return start + sizeof(int32_t);
  return start + 2 * sizeof(int32_t) + 2 * sizeof(WeightPack) +
         (cursors ? sizeof(int32_t) + sizeof(Utf8Cursor) : 0);
}

// Whether keys of `mode` under `collation` may be read through cursors: a
// text that holds no ignored byte is not, but only its reading tells.
inline bool MayUseCursors(KeyMode mode, const Collation& collation) {
  return mode == KeyMode::kUtf8 || collation.ignores_bytes;
}

// The memory a sort or check may take, and what a text of `length` bytes
// and `lines` lines costs within it.
struct MemoryBudget {
  int64_t bytes = INT64_MAX;
  // Whether --memory set it, rather than what the process can have; and
  // what the process can have.
  bool asked = false;
  int64_t limit = INT64_MAX;
  Purpose purpose = Purpose::kSort;
  bool cursors = false;  // MayUseCursors

  // The estimated peak of a text of `length` bytes and `lines` lines in
  // memory: the text, a spare byte, its tables and the fixed bytes;
  // INT64_MAX past what that holds.
  int64_t Peak(int64_t length, int64_t lines) const {
    const int64_t per_line =
        TableBytesPerLine(purpose, cursors, length > kMaxNarrowLength);
    const int64_t room = INT64_MAX - length - 1 - kFixedBytes;
    return length < 0 || lines > room / per_line
               ? INT64_MAX
               : length + 1 + lines * per_line + kFixedBytes;
  }
  bool Fits(int64_t length, int64_t lines) const {
    return Peak(length, lines) <= bytes;
  }
  // Whether a text of `length` bytes fits however short its lines are: a
  // line a byte, and the empty one after a final line feed.
  bool FitsAnyLines(int64_t length) const { return Fits(length, length + 1); }
  // The one rule of a text read whole: whether `length` bytes fit with
  // `lines` lines (its line feeds and one more), no more than the sort
  // takes; and whether they fit whatever lines they hold, so that none
  // need counting.
  bool FitsWhole(int64_t length, int64_t lines) const {
    return lines <= kMaxLines && Fits(length, lines);
  }
  bool FitsWholeUncounted(int64_t length) const {
    return length < kMaxLines && FitsAnyLines(length);
  }
};

// The budget for `purpose` in `mode` under `collation`: `asked` bytes where
// --memory gave them, else `limit`, what the process can have, but never
// less than kMinMemory.
inline MemoryBudget MakeBudget(Purpose purpose, KeyMode mode,
                               const Collation& collation, int64_t asked,
                               int64_t limit) {
  MemoryBudget budget;
  budget.bytes = asked > 0 ? asked : std::max(limit, kMinMemory);
  budget.asked = asked > 0;
  budget.limit = limit;
  budget.purpose = purpose;
  budget.cursors = MayUseCursors(mode, collation);
  return budget;
}

// The part of the runs' budget their index may take.
constexpr int64_t kIndexShare = 16;

// The memory a sort in runs takes: what --memory gave, or half of what the
// process can have, leaving room for the rest of the machine's work.
inline MemoryBudget RunsBudget(const MemoryBudget& budget) {
  MemoryBudget runs = budget;
  if (!budget.asked) runs.bytes = std::max(budget.bytes / 2, kMinMemory);
  return runs;
}

// The bytes the runs' index may take.
inline int64_t IndexBytes(const MemoryBudget& budget) {
  return RunsBudget(budget).bytes / kIndexShare;
}

// The budget of each chunk and each bucket: the runs', but the index's
// part.
inline MemoryBudget ChunkBudget(const MemoryBudget& budget) {
  MemoryBudget chunk = RunsBudget(budget);
  chunk.bytes -= chunk.bytes / kIndexShare;
  return chunk;
}

// The most bytes a key's weights take in any key mode, which each head of a
// merge holds.
constexpr int64_t kMergeKeyRoom = 512;

// How large a slice of the runs between two cuts may be, as the runs' index
// estimates its bytes and lines.
struct PartSize {
  int64_t per_byte = 1;
  int64_t per_line = 0;
  int64_t fixed = 0;
  int64_t limit = INT64_MAX;
  bool Fits(int64_t bytes, int64_t lines) const {
    return per_byte * bytes + per_line * lines + fixed <= limit;
  }
};

// A bucket within the chunks' budget: its text and the merge's output (two
// bytes a byte), a carriage return a line where the output has them, and
// beside the fixed bytes each run's head on each of `threads` merging: its
// weights and the head with its place in the tree.
inline PartSize BucketSize(const MemoryBudget& budget, int runs, int threads) {
  PartSize size;
  size.per_byte = 2;
  size.per_line = 1;
  size.fixed = kFixedBytes + int64_t{runs} * threads * (kMergeKeyRoom + 64);
  size.limit = ChunkBudget(budget).bytes;
  return size;
}

// A bucket's part for each of `threads` merging: about as many bytes each.
inline PartSize PartOfBucket(int64_t length, int64_t threads) {
  PartSize size;
  size.limit = std::max<int64_t>(length / threads, 1);
  return size;
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_BUDGET_H_
