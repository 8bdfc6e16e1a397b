// The fewest lines whose moving puts a text in order, and where each
// belongs.
//
// The lines that may stay are a longest run of lines, in file order, whose
// keys never descend. With each line's place in the stable sort's order as
// its rank (equal keys ranked in file order), that is a longest increasing
// run of ranks, found in O(n log n) without a key comparison. Where several
// are longest, the one kept is chosen from its last line back to its
// first, each time the line that sorts first among those that could stand
// there.
#ifndef KEYSORT_DRIVER_ORDER_MISPLACED_H_
#define KEYSORT_DRIVER_ORDER_MISPLACED_H_

#include <algorithm>
#include <cstdint>

// Given `order`, the stable sort's order of `count` records, sets for every
// record r belongs[r] = r where it stays; else the record it would follow
// among those that stay, or -1 where it belongs first. Returns the number
// of records that move. Its four tables of `count` entries come from
// allocate(count, size).
template <typename Allocate>
int32_t FindMisplaced(const int32_t* order, int32_t count, Allocate& allocate,
                      int32_t** belongs_out) {
  auto table = [&] {
    return static_cast<int32_t*>(allocate(count, sizeof(int32_t)));
  };
  int32_t* const rank = table();
  int32_t* const tail_rank = table();  // least rank ending a run of k + 1
  int32_t* const tail = table();       // the record that has it
  int32_t* const before = table();     // each record's line before it
  for (int32_t p = 0; p < count; ++p) rank[order[p]] = p;
  int32_t longest = 0;
  for (int32_t r = 0; r < count; ++r) {
    const int32_t k = static_cast<int32_t>(
        std::upper_bound(tail_rank, tail_rank + longest, rank[r]) - tail_rank);
    before[r] = k > 0 ? tail[k - 1] : -1;
    tail_rank[k] = rank[r];
    tail[k] = r;
    longest = std::max(longest, k + 1);
  }
  // The ranks are spent: their table says where each record belongs.
  int32_t* const belongs = rank;
  std::fill(belongs, belongs + count, -1);
  for (int32_t r = longest > 0 ? tail[longest - 1] : -1; r >= 0; r = before[r])
    belongs[r] = r;
  int32_t last_staying = -1;
  for (int32_t p = 0; p < count; ++p) {
    const int32_t r = order[p];
    if (belongs[r] == r)
      last_staying = r;
    else
      belongs[r] = last_staying;
  }
  *belongs_out = belongs;
  return count - longest;
}

#endif  // KEYSORT_DRIVER_ORDER_MISPLACED_H_
