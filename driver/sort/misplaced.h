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
// Its four tables of `count` entries come from allocate(count, size), the
// one it returns among them.
template <typename Allocate>
int32_t FindMisplaced(const int32_t* order, int32_t lines, int32_t count,
                      Allocate& allocate, int32_t** stays_out) {
  auto table = [&] {
    return static_cast<int32_t*>(allocate(count, sizeof(int32_t)));
  };
  int32_t* const rank = table();       // -1 for a record left out
  int32_t* const tail_rank = table();  // least rank ending a run of k + 1
  int32_t* const tail = table();       // the record that has it
  int32_t* const before = table();     // each record's line before it
  std::fill(rank, rank + count, -1);
  for (int32_t p = 0; p < lines; ++p) rank[order[p]] = p;
  int32_t longest = 0;
  for (int32_t r = 0; r < count; ++r) {
    if (rank[r] < 0) continue;
    const int32_t k = static_cast<int32_t>(
        std::upper_bound(tail_rank, tail_rank + longest, rank[r]) - tail_rank);
    before[r] = k > 0 ? tail[k - 1] : -1;
    tail_rank[k] = rank[r];
    tail[k] = r;
    longest = std::max(longest, k + 1);
  }
  // The ranks are spent: their table says which records stay.
  int32_t* const stays = rank;
  std::fill(stays, stays + count, 0);
  for (int32_t r = longest > 0 ? tail[longest - 1] : -1; r >= 0; r = before[r])
    stays[r] = 1;
  *stays_out = stays;
  return lines - longest;
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_MISPLACED_H_
