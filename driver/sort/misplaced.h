// The fewest lines whose moving puts a text in order.
//
// The lines that may stay are a longest run of lines, in file order, whose
// keys never descend. With each line's place in the stable sort's order as
// its rank (equal keys ranked in file order), that is a longest increasing
// run of ranks, found in O(n log n) without a key comparison. Where several
// are longest, the one kept is chosen from its last line back to its
// first, each time the line that sorts first among those that could stand
// there.
#ifndef KEYSORT_DRIVER_SORT_MISPLACED_H_
#define KEYSORT_DRIVER_SORT_MISPLACED_H_

#include <algorithm>
#include <cstdint>

namespace keysort {

// Given `order`, the stable sort's order of `lines` of the `count` records
// (a record it leaves out, such as a duplicate that is dropped, takes no
// part), sets stays[r] to 1 for every record of the order that stays and to
// 0 for every other. Returns the number of records of the order that move.
// `stays` and `tails` have room for `count` entries each; `tails` is
// scratch. A spent table of the sort will do for both.
//
// Each record's rank, then the length of the longest run it ends, then
// whether it stays, take turns in `stays`. A run of k + 1 records ending
// at r follows the last record before r that ends one of k, so the run
// kept is found from its end backwards: the last record that ends a
// longest run, then each time the last one before it that ends a run one
// shorter. A rank above every run's end, as in a text nearly in order,
// lengthens the longest run without a search.
inline int32_t FindMisplaced(const int32_t* order, int32_t lines, int32_t count,
                             int32_t* stays, int32_t* tails) {
  int32_t* const rank = stays;       // -1 for a record left out
  int32_t* const tail_rank = tails;  // least rank ending a run of k + 1
  std::fill(rank, rank + count, -1);
  for (int32_t p = 0; p < lines; ++p) rank[order[p]] = p;
  int32_t longest = 0;
  for (int32_t r = 0; r < count; ++r) {
    if (rank[r] < 0) continue;
    const int32_t k =
        longest == 0 || rank[r] > tail_rank[longest - 1]
            ? longest
            : static_cast<int32_t>(
                  std::upper_bound(tail_rank, tail_rank + longest, rank[r]) -
                  tail_rank);
    tail_rank[k] = rank[r];
    longest = std::max(longest, k + 1);
    rank[r] = k;  // the rank is spent: the run's length takes its place
  }
  int32_t* const ends_run = rank;
  for (int32_t r = count - 1, wanted = longest - 1; r >= 0; --r) {
    const bool kept = wanted >= 0 && ends_run[r] == wanted;
    if (kept) --wanted;
    stays[r] = kept;
  }
  return lines - longest;
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_MISPLACED_H_
