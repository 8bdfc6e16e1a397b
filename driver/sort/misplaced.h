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

#include "sort/sorting.h"

namespace keysort {

// The bits set in `word`, without the library call that a build for every
// x86-64 makes of the builtin.
inline int CountBits(uint64_t word) {
  word -= word >> 1 & 0x5555555555555555ULL;
  word = (word & 0x3333333333333333ULL) + (word >> 2 & 0x3333333333333333ULL);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>(word * 0x0101010101010101ULL >> 56);
}

// Words of 64 bits that hold `count` bits, one a record or a rank.
inline int64_t WordsFor(int32_t count) { return (int64_t{count} + 63) / 64; }

// Which records keep their place: a bit each.
class StayingLines {
 public:
  StayingLines() = default;
  // `bits` holds WordsFor(records) words, cleared.
  explicit StayingLines(uint64_t* bits) : bits_(bits) {}
  bool operator[](int32_t r) const { return bits_[r / 64] >> (r % 64) & 1; }
  void Keep(int32_t r) { bits_[r / 64] |= uint64_t{1} << (r % 64); }

 private:
  uint64_t* bits_ = nullptr;
};

// The ranks that end the runs found so far, the least for each length,
// rising with the length: in a plain table while its room holds them, its
// place for a rank found by a binary search. Past that room, as a set of
// ranks, a bit each, with the count of each word's bits summed in a Fenwick
// tree over the words: a rank's place among them, and the rank at a place,
// then cost log2 of the words, and a line costs an eighth of a byte and a
// half. There a rank above every end, as most are in a text nearly in
// order, only sets its bit: the words past the tree's are counted into it
// when a search needs them.
class RunEnds {
 public:
  // `bits` and `counts` hold `words` entries each, cleared: a bit for each
  // rank; `plain` holds `plain_room` ends.
  RunEnds(uint64_t* bits, int32_t* counts, int64_t words, int32_t* plain,
          int64_t plain_room)
      : bits_(bits),
        counts_(counts),
        words_(words),
        plain_(plain),
        plain_room_(plain_room) {}

  // Takes `rank`, which none taken before has, in place of the least end
  // above it, or behind every end where none is above: returns its place,
  // the length of the longest run before it that it lengthens.
  int32_t Take(int32_t rank) {
    if (!in_bits_) {
      if (longest_ == 0 || rank > plain_[longest_ - 1]) {
        if (longest_ < plain_room_) {
          plain_[longest_] = rank;
          return longest_++;
        }
        IntoBits();
        return TakeInBits(rank);
      }
      const auto place = static_cast<int32_t>(
          std::upper_bound(plain_, plain_ + longest_, rank) - plain_);
      plain_[place] = rank;
      return place;
    }
    return TakeInBits(rank);
  }

  int32_t longest() const { return longest_; }

 private:
  // The plain table's ends set as bits, for the tree to count.
  void IntoBits() {
    for (int32_t k = 0; k < longest_; ++k)
      bits_[plain_[k] / 64] |= Bit(plain_[k]);
    if (longest_ > 0) last_ = plain_[longest_ - 1];
    in_bits_ = true;
  }

  int32_t TakeInBits(int32_t rank) {
    // A text nearly in order lengthens the longest run line by line.
    if (longest_ == 0 || rank > last_) {
      if (rank / 64 < counted_)
        Set(rank, +1);
      else
        bits_[rank / 64] |= Bit(rank);
      last_ = rank;
      return longest_++;
    }
    CountTheNewWords();
    const int32_t place = CountBelow(rank);
    const int32_t above = RankAt(place);
    if (above / 64 == rank / 64) {
      bits_[rank / 64] ^= Bit(rank) | Bit(above);
    } else {
      Set(above, -1);
      Set(rank, +1);
    }
    if (above == last_) last_ = rank;
    return place;
  }

  static uint64_t Bit(int32_t rank) { return uint64_t{1} << (rank % 64); }

  // Adds the words that only appends have set, up to the highest end's, to
  // the tree.
  void CountTheNewWords() {
    for (; counted_ <= last_ / 64; ++counted_) {
      const int bits = CountBits(bits_[counted_]);
      for (int64_t i = counted_ + 1; i <= words_; i += i & -i)
        counts_[i - 1] += bits;
    }
  }

  // Sets or clears the bit of `rank`, as `change` is +1 or -1.
  void Set(int32_t rank, int change) {
    bits_[rank / 64] ^= Bit(rank);
    for (int64_t i = rank / 64 + 1; i <= words_; i += i & -i)
      counts_[i - 1] += change;
  }

  // How many ends lie below `rank`.
  int32_t CountBelow(int32_t rank) const {
    int32_t below = CountBits(bits_[rank / 64] & (Bit(rank) - 1));
    for (int64_t i = rank / 64; i > 0; i -= i & -i) below += counts_[i - 1];
    return below;
  }

  // The end at `place`, counted from 0, which must be below longest().
  int32_t RankAt(int32_t place) const {
    int64_t word = 0;
    int64_t step = 1;
    while (step * 2 <= words_) step *= 2;
    for (; step > 0; step /= 2)
      if (word + step <= words_ && counts_[word + step - 1] <= place) {
        word += step;
        place -= counts_[word - 1];
      }
    uint64_t bits = bits_[word];
    for (; place > 0; --place) bits &= bits - 1;
    return static_cast<int32_t>(word * 64 + __builtin_ctzll(bits));
  }

  uint64_t* bits_;
  int32_t* counts_;
  int64_t words_;
  int32_t* plain_;
  int64_t plain_room_;
  bool in_bits_ = false;
  int32_t longest_ = 0;
  int32_t last_ = -1;    // the highest end
  int64_t counted_ = 0;  // the words below this one are in the tree
};

// Given `order`, the stable sort's order of `lines` of the `count` records
// (a record it leaves out, such as a duplicate that is dropped, takes no
// part), keeps in `stays` every record of the order that stays. Returns
// the number of records of the order that move. `runs` has room for
// `count` entries, and `ends` a bit for each of them: scratch, which a
// spent table of the sort will do for.
//
// Each record's rank, then the length of the longest run it ends, take
// turns in `runs`. A run of k + 1 records ending at r follows the last
// record before r that ends one of k, so the run kept is found from its end
// backwards: the last record that ends a longest run, then each time the
// last one before it that ends a run one shorter.
inline int32_t FindMisplaced(const int32_t* order, int32_t lines, int32_t count,
                             int32_t* runs, RunEnds ends, StayingLines stays) {
  int32_t* const rank = runs;  // -1 for a record left out
  std::fill(rank, rank + count, -1);
  for (int32_t p = 0; p < lines; ++p) rank[order[p]] = p;
  for (int32_t r = 0; r < count; ++r)
    if (rank[r] >= 0) runs[r] = ends.Take(rank[r]);
  const int32_t longest = ends.longest();
  for (int32_t r = count - 1, wanted = longest - 1; r >= 0 && wanted >= 0; --r)
    if (runs[r] == wanted) {
      stays.Keep(r);
      --wanted;
    }
  return lines - longest;
}

// What FindMisplacedLines found.
struct Misplaced {
  StayingLines stays;
  int32_t moved;  // lines of the order that move
};

// FindMisplaced on a sorting that SortText left, in its spent tables: the
// ranks and runs in its starts, which it then cuts again, and the bits in its
// packs where they hold them, else in a fresh block of about a third of a
// byte a line. Raises what BigBlock raises.
Misplaced FindMisplacedLines(Sorting* sorting);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_MISPLACED_H_
