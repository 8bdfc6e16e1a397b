// The runs' file and its index: a run is indexed as it is written, and the
// index thinned by half whenever it passes what it may take.
#include "runs/run_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "crew/memory.h"
#include "io/failure.h"
#include "io/line_writer.h"
#include "io/sorted_writer.h"
#include "mylib.h"
#include "runs/run_files.h"

namespace keysort {

namespace {

// Bytes between indexed lines at first.
constexpr int64_t kFirstGap = 4 << 10;

}  // namespace

RunStore::RunStore(const char* folder, const RunOrder& order,
                   int64_t index_bytes)
    : order_(order), index_bytes_(index_bytes), gap_(kFirstGap) {
  file_ = MakeRunFile(folder);
}

RunStore::~RunStore() {
  if (file_) fclose(file_);
  free(run_ends_);
  free(run_bytes_);
  free(first_sample_);
  free(samples_);
  free(arena_);
}

template <typename T>
void RunStore::Reserve(T** table, int64_t* capacity, int64_t needed) {
  if (needed <= *capacity) return;
  // At least doubling keeps the copying low over many small additions; an empty table that needs 1
  // entry gets 16.
  const int64_t grown = std::max(needed, 2 * *capacity + 16);
  *table = static_cast<T*>(Realloc(*table, grown * sizeof(T)));
  *capacity = grown;
}

void RunStore::AddSample(const RunSample& sample,
                         const unsigned char* weights) {
  Reserve(&samples_, &samples_capacity_, sample_count_ + 1);
  Reserve(&arena_, &arena_capacity_, arena_used_ + sample.weights_length);
  samples_[sample_count_] = sample;
  samples_[sample_count_].weights_at = arena_used_;
  // The arena may still be null when a key has no weights, and memcpy must not be given a null
  // pointer.
  if (sample.weights_length > 0)
    memcpy(arena_ + arena_used_, weights, sample.weights_length);
  arena_used_ += sample.weights_length;
  ++sample_count_;
}

void RunStore::Index(const Sorting& sorting, const LineMarks& marks,
                     int64_t begin, int64_t end) {
  const int64_t first = sample_count_;
  WithRunKeys(order_, [&](const auto& keys) {
    unsigned char weights[std::decay_t<decltype(keys)>::kCheckRoom];
    const unsigned char* text_end =
        sorting.records.data + sorting.records.length + 1;
    for (int32_t p = 0; p < sorting.lines; p += marks.every) {
      const unsigned char* line = sorting.Line(sorting.tables.order[p]);
      const ScannedKey key = keys.Scan(
          line,
          static_cast<int32_t>(std::min<int64_t>(text_end - line, INT32_MAX)),
          0);
      const int32_t length = keys.CheckWeights(line, key.length, weights);
      // The bytes and lines stay 0 here, since they depend on where the next indexed line starts;
      // the loop below fills them in.
      AddSample(RunSample{begin + marks.offsets[p / marks.every], 0, 0, 0,
                          length, runs_},
                weights);
    }
  });
  // Each indexed line stands for the lines and bytes up to the next one.
  for (int64_t s = first; s < sample_count_; ++s) {
    const bool last = s + 1 == sample_count_;
    samples_[s].bytes =
        (last ? end : samples_[s + 1].offset) - samples_[s].offset;
    // The last indexed line takes the remainder: of 10 lines with every third indexed, the fourth
    // sample stands for 10 - 3 * 3 = 1 line.
    samples_[s].lines =
        last ? sorting.lines - (s - first) * int64_t{marks.every} : marks.every;
  }
}

void RunStore::AppendRun(const Sorting& sorting) {
  const int64_t begin = runs_ > 0 ? run_ends_[runs_ - 1] : 0;
  // The three tables share one capacity. The first two grow against a copy, because raising
  // runs_capacity_ early would make the later calls skip their growth.
  int64_t capacity = runs_capacity_;
  Reserve(&run_ends_, &capacity, runs_ + 1);
  capacity = runs_capacity_;
  Reserve(&run_bytes_, &capacity, runs_ + 1);
  Reserve(&first_sample_, &runs_capacity_, runs_ + 1);
  first_sample_[runs_] = sample_count_;
  // A line is indexed about every gap's bytes, as the lines' length says;
  // the writer marks where each starts as it gathers them.
  const int64_t bytes = sorting.records.length + 1;
  const int64_t per_line =
      std::max<int64_t>(bytes / std::max(sorting.lines, 1), 1);
  // With a gap of 4096 and lines of 100 bytes, every 40th line is marked. Lines longer than the
  // gap give 0, which the clamp raises to 1, so each is marked.
  LineMarks marks{
      static_cast<int32_t>(std::clamp<int64_t>(gap_ / per_line, 1, INT32_MAX)),
      nullptr};
  marks.offsets = static_cast<int64_t*>(
      BigBlock(sorting.lines / marks.every + 1, sizeof(int64_t)));
  LineBlock block;
  block.Open(file_, LONG_MAX);
  // The run's length is the distance the stream's position moves, so nothing else may write to the
  // file in between.
  const long before = ftell(file_);
  WriteSorted(&block, sorting, &marks);
  const long after = ftell(file_);
  if (before < 0 || after < 0) throw Refusal{errno};
  const int64_t written = after - before;
  Index(sorting, marks, begin, begin + written);
  run_bytes_[runs_] = written;
  run_ends_[runs_] = begin + written;
  // Index stamps its samples with runs_ as this run's number, so the count rises only after it;
  // Thin needs the new count to take in this run.
  ++runs_;
  // Thinning keeps the first sample of each run, so it cannot go below one per run that has lines.
  // Without the first test, an index still too large at that point would loop forever.
  while (sample_count_ > runs_ &&
         sample_count_ * static_cast<int64_t>(sizeof(RunSample)) + arena_used_ >
             index_bytes_)
    Thin();
}

void RunStore::Thin() {
  int64_t kept = 0, used = 0;
  for (int r = 0; r < runs_; ++r) {
    // EndSample reads the next run's entry in first_sample_, which still holds its old value
    // because the runs are rewritten in ascending order.
    const int64_t first = first_sample_[r], end = EndSample(r);
    first_sample_[r] = kept;
    for (int64_t s = first; s < end; ++s) {
      RunSample sample = samples_[s];
      // Odd places, counted from the run's own start, are folded into the kept sample before them,
      // so 5 samples become 3 and the run's total bytes and lines stay the same.
      if ((s - first) % 2 == 1) {
        samples_[kept - 1].bytes += sample.bytes;
        samples_[kept - 1].lines += sample.lines;
        continue;
      }
      // The arena is packed in place, and the old and new ranges may overlap.
      memmove(arena_ + used, arena_ + sample.weights_at, sample.weights_length);
      sample.weights_at = used;
      used += sample.weights_length;
      samples_[kept++] = sample;
    }
  }
  sample_count_ = kept;
  arena_used_ = used;
  gap_ *= 2;
}

void RunStore::Read(int64_t from, int64_t to, unsigned char* into) const {
  while (from < to) {
    // pread takes an absolute offset and leaves the stream's position alone. It may return fewer
    // bytes than asked, hence the loop.
    const ssize_t got = pread(fileno(file_), into, to - from, from);
    if (got < 0) throw Refusal{errno};
    // The file ended before `to`; that sets no errno, so EIO stands in for it.
    if (got == 0) throw Refusal{EIO};
    from += got;
    into += got;
  }
}

}  // namespace keysort
