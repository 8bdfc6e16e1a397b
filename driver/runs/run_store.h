// Sorted runs kept on disk while a text too large for memory is sorted: one
// nameless temporary file (run_files.h) that holds every run in turn, and
// beside it, in memory, a sparse index of each run: a line every so many
// bytes, with its offset and its key's weights. The index is what lets the
// runs be cut at the same key, each cut found with a look at a few lines.
#ifndef KEYSORT_DRIVER_RUNS_RUN_STORE_H_
#define KEYSORT_DRIVER_RUNS_RUN_STORE_H_

#include <cstdint>
#include <cstdio>

#include "io/sorted_writer.h"
#include "order/collation.h"
#include "order/key_mode.h"
#include "sort/sorting.h"

namespace keysort {

// How the runs' lines are ordered: the key mode and collation they were
// sorted by.
struct RunOrder {
  KeyMode mode = KeyMode::kBytes;
  const Collation* collation = &kDefaultCollation;
};

// Calls work(keys) with keys that weigh a line of any chunk as its sort
// did: 8-bit keys skip bytes wherever the collation ignores some, since a
// chunk that held none sorts the same either way.
template <typename Work>
auto WithRunKeys(const RunOrder& order, Work work) {
  return WithKeysOf(order.mode, *order.collation,
                    order.collation->ignores_bytes, nullptr, nullptr, work);
}

// A line of the index: where it starts in the file, the bytes and lines
// from it to the next line indexed in its run (or the run's end), its run
// and its key's weights, in the store's arena.
struct RunSample {
  int64_t offset;
  int64_t bytes;
  int64_t lines;
  int64_t weights_at;
  int32_t weights_length;
  int32_t run;
};

class RunStore {
 public:
  // Makes the file in `folder`. `index_bytes` is what the index may take:
  // past it, every other line of it is dropped and lines are indexed half
  // as often. Raises Refusal where the file cannot be made.
  RunStore(const char* folder, const RunOrder& order, int64_t index_bytes);
  ~RunStore();
  RunStore(const RunStore&) = delete;
  void operator=(const RunStore&) = delete;

  // Writes the first `lines` records of sorting's order as the next run,
  // each line with a line feed, and indexes it. Raises what Fwrite raises.
  void AppendRun(const Sorting& sorting);

  int runs() const { return runs_; }
  const RunOrder& order() const { return order_; }
  // Run r's bytes in the file, [RunBegin(r), RunEnd(r)).
  int64_t RunBegin(int r) const { return run_ends_[r] - run_bytes_[r]; }
  int64_t RunEnd(int r) const { return run_ends_[r]; }
  // The index: run by run, each run's lines in their order, the first line
  // of each run always among them.
  const RunSample* samples() const { return samples_; }
  int64_t sample_count() const { return sample_count_; }
  // The first sample of run r, and one past its last.
  int64_t FirstSample(int r) const { return first_sample_[r]; }
  int64_t EndSample(int r) const {
    return r + 1 < runs_ ? first_sample_[r + 1] : sample_count_;
  }
  const unsigned char* Weights(const RunSample& sample) const {
    return arena_ + sample.weights_at;
  }

  // Reads the file's bytes [from, to) into `into`. Raises Refusal with the
  // read's error.
  void Read(int64_t from, int64_t to, unsigned char* into) const;

 private:
  void Index(const Sorting& sorting, const LineMarks& marks, int64_t begin,
             int64_t end);
  void AddSample(const RunSample& sample, const unsigned char* weights);
  void Thin();
  template <typename T>
  void Reserve(T** table, int64_t* capacity, int64_t needed);

  FILE* file_ = nullptr;
  RunOrder order_;
  int64_t index_bytes_;
  int64_t gap_;  // bytes between indexed lines
  int runs_ = 0;
  int64_t* run_ends_ = nullptr;
  int64_t* run_bytes_ = nullptr;
  int64_t* first_sample_ = nullptr;
  int64_t runs_capacity_ = 0;
  RunSample* samples_ = nullptr;
  int64_t sample_count_ = 0, samples_capacity_ = 0;
  unsigned char* arena_ = nullptr;
  int64_t arena_used_ = 0, arena_capacity_ = 0;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_RUNS_RUN_STORE_H_
