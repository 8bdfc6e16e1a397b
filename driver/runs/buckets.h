// The runs cut into buckets: the cuts fall at the same place in the order
// of every run, so that each bucket is a slice of every run, and the
// buckets in turn, each its slices merged, give the order of the whole text.
//
// The order of the lines of all the runs is their keys' order, and among
// equal keys the runs' order, then each run's own: the order of the text,
// since runs are made from consecutive chunks and each is sorted stably.
#ifndef KEYSORT_DRIVER_RUNS_BUCKETS_H_
#define KEYSORT_DRIVER_RUNS_BUCKETS_H_

#include <cstdint>

#include "runs/run_store.h"
#include "sort/budget.h"

namespace keysort {

// A cut: the lines before it in that order go to the buckets before it.
// It falls before every line of its key where `run` is -1, else before the
// line at `offset` of run `run`, between two lines of one key. `sample` is
// its place among the index's lines in order.
struct RunCut {
  const unsigned char* weights;
  int32_t weights_length;
  int32_t run;
  int64_t offset;
  int64_t sample;
};

// Puts the places of the index's lines in order[0, sample_count()), in the
// order of their lines.
void SortSamples(const RunStore& store, int64_t* order);

// Chooses cuts among the index's lines order[from, to), in order, so that
// each part between them fits `size`; with `unique` none between lines of
// one key, which --unique must see together. Writes them to cuts[0, n),
// room for to - from, and returns n.
int64_t ChooseCuts(const RunStore& store, const int64_t* order, int64_t from,
                   int64_t to, const PartSize& size, bool unique, RunCut* cuts);

// Where `cut` falls in run `run`: the offset in the file of the first line
// of the run that does not go before it, or the run's end. Reads the lines
// between two of the index's to find it. Raises Refusal with a read's
// error, or what BigBlock raises.
int64_t CutInRun(const RunStore& store, const RunCut& cut, int run);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_RUNS_BUCKETS_H_
