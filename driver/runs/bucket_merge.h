// A bucket merged on a crew: the slices of every run it holds, read into one
// block, cut again into parts at common keys, and each part's slices merged
// by one worker into its own stretch of the output, so that the parts in
// turn are the bucket's lines in order.
#ifndef KEYSORT_DRIVER_RUNS_BUCKET_MERGE_H_
#define KEYSORT_DRIVER_RUNS_BUCKET_MERGE_H_

#include <cstdint>

#include "order/text.h"
#include "runs/merge_tree.h"
#include "runs/run_store.h"

namespace keysort {

// What a bucket's merge takes and gives. Part p's lines of run r lie at
// text[starts[p * runs + r], starts[(p + 1) * runs + r]), whole lines each
// ending in a line feed, sorted; text has kMergeSlack bytes readable
// behind it. Part p is written to out + out_at[p], room for its lines with
// `end`; its bytes go to used[p], and with `unique` the lines it dropped,
// those whose non-empty key the line written before it has, to
// dropped[p].
struct BucketMerge {
  RunOrder order;
  const unsigned char* text;
  int64_t text_length;
  int runs;
  int parts;
  const int64_t* starts;
  LineEnd end;
  bool unique;
  unsigned char* out;
  const int64_t* out_at;
  int64_t* used;
  int64_t* dropped;
};

// Merges every part, each on one worker of a crew of `workers`, or one a
// part where there are fewer: equal keys in the order of the runs, so that
// the merge is stable. Takes its heads from BigBlock first.
void MergeBucket(const BucketMerge& merge, int workers);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_RUNS_BUCKET_MERGE_H_
