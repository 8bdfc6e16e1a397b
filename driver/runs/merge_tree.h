// The one k-way merge of sorted sources that both merges feed: each
// source's head (the line it stands at and its key), their comparison with
// ties to the lower source, so that a merge is stable, a tree of losers
// over them, and the one --unique rule. A bucket's parts feed it slices of
// runs in memory (bucket_merge), --merge windows of streams (stream_merge).
#ifndef KEYSORT_DRIVER_RUNS_MERGE_TREE_H_
#define KEYSORT_DRIVER_RUNS_MERGE_TREE_H_

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "order/key_mode.h"
#include "sort/budget.h"

namespace keysort {

// Bytes readable behind a source's bytes, for a key's scan, which reads a
// word at a time past the line.
constexpr int64_t kMergeSlack = 64;

// A source's head: the line it stands at (its line feed left out of
// `length`), its key's first eight weights in one pack, which settles most
// comparisons, its length in weights, and all of them, weighed only where
// the packs tie, into `weights` (kMergeKeyRoom bytes).
struct MergeHead {
  const unsigned char* line = nullptr;
  size_t length = 0;
  WeightPack first = 0;
  int32_t key_length = 0;
  bool live = false;
  bool weighed = false;
  unsigned char* weights = nullptr;
};

// What a tree takes besides the keys: `count` heads, room for 3 * count
// ints, the key written last (kMergeKeyRoom bytes) and whether --unique
// drops a line whose non-empty key that one has.
struct MergeRoom {
  MergeHead* heads;
  int count;
  int* tree;
  unsigned char* last;
  bool unique;
};

template <typename Keys>
class MergeTree {
 public:
  MergeTree(const Keys& keys, const MergeRoom& room)
      : keys_(keys),
        heads_(room.heads),
        count_(room.count),
        losers_(room.tree),
        unique_(room.unique),
        last_key_(room.last) {}

  MergeHead& head(int source) { return heads_[source]; }

  // The source whose head is `h` stands at the line of `length` bytes at
  // `line`, with `room` bytes readable from it.
  void Stand(MergeHead& h, const unsigned char* line, size_t length,
             int64_t room) const {
    const ScannedKey key = keys_.Scan(
        line, static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX)), 0);
    h.line = line;
    h.length = length;
    h.first = key.first_pack;
    h.key_length = key.length;
    h.live = true;
    h.weighed = false;
  }

  // A source at its end stands at a key above every pack, so that it loses
  // every match; where a live key has that pack too, the tie is settled in
  // Compare.
  void End(int source) {
    MergeHead& h = heads_[source];
    h.live = false;
    h.first = ~WeightPack{0};
    h.key_length = INT32_MAX;
  }

  const unsigned char* Weights(MergeHead& h) const {
    if (!h.weighed) {
      keys_.CheckWeights(h.line, h.key_length, h.weights);
      h.weighed = true;
    }
    return h.weights;
  }

  // Whether --unique drops the line the head `h` stands at: where the line
  // written last has its non-empty key. A line kept is the new last.
  bool Drops(MergeHead& h) {
    return unique_ && last_key_.Repeats(Weights(h), h.key_length);
  }

  // The tree of losers over every head, once each stands at its first line
  // or its end: source i is leaf count + i, each inner node n < count holds
  // the loser of the match between its children. Returns the winner.
  int Build() {
    int* winners = losers_ + count_;  // 2 * count entries
    for (int i = 0; i < count_; ++i) winners[count_ + i] = i;
    for (int n = count_ - 1; n >= 1; --n) {
      const int a = winners[2 * n], b = winners[2 * n + 1];
      const bool b_wins = Before(b, a);
      winners[n] = b_wins ? b : a;
      losers_[n] = b_wins ? a : b;
    }
    return count_ == 1 ? 0 : winners[1];
  }

  // The winner once the last one has moved on: one match a level, from its
  // leaf up.
  int Replay(int winner) {
    for (int n = (count_ + winner) / 2; n >= 1; n /= 2)
      if (Before(losers_[n], winner)) std::swap(losers_[n], winner);
    return winner;
  }

 private:
  // How two heads' keys are ordered, as CompareWeights orders them.
  int Compare(MergeHead& x, MergeHead& y) const {
    if (x.first != y.first) return x.first < y.first ? -1 : 1;
    if (!x.live || !y.live) return x.live == y.live ? 0 : x.live ? -1 : 1;
    if (SettledByLength(x.key_length, y.key_length))
      return ByLength(x.key_length, y.key_length);
    return CompareWeights(Weights(x), x.key_length, Weights(y), y.key_length);
  }

  // Whether source a's line goes before source b's.
  bool Before(int a, int b) const {
    const int order = Compare(heads_[a], heads_[b]);
    return order != 0 ? order < 0 : a < b;
  }

  const Keys& keys_;
  MergeHead* heads_;
  int count_;
  int* losers_;
  bool unique_;
  LastKey last_key_;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_RUNS_MERGE_TREE_H_
