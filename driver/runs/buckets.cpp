// Cuts chosen from the index sorted as the lines are, and found in each run
// by a binary search of its index and a look at the lines after the last
// indexed line before the cut.
#include "runs/buckets.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "crew/memory.h"

namespace keysort {

namespace {

// Bytes readable behind a block of lines, for a key's scan.
constexpr int64_t kScanSlack = 64;

// Whether the line with these weights, at `offset` of run `run`, goes
// before `cut`.
bool GoesBefore(const unsigned char* weights, int32_t length, int run,
                int64_t offset, const RunCut& cut) {
  const int order =
      CompareWeights(weights, length, cut.weights, cut.weights_length);
  if (order != 0) return order < 0;
  if (cut.run < 0) return false;
  return run < cut.run || (run == cut.run && offset < cut.offset);
}

bool SampleGoesBefore(const RunStore& store, const RunSample& sample,
                      const RunCut& cut) {
  return GoesBefore(store.Weights(sample), sample.weights_length, sample.run,
                    sample.offset, cut);
}

bool SameKey(const RunStore& store, const RunSample& a, const RunSample& b) {
  return CompareWeights(store.Weights(a), a.weights_length, store.Weights(b),
                        b.weights_length) == 0;
}

}  // namespace

void SortSamples(const RunStore& store, int64_t* order) {
  const RunSample* samples = store.samples();
  const int64_t count = store.sample_count();
  for (int64_t s = 0; s < count; ++s) order[s] = s;
  std::sort(order, order + count, [&](int64_t a, int64_t b) {
    const RunSample& x = samples[a];
    const RunSample& y = samples[b];
    const int key = CompareWeights(store.Weights(x), x.weights_length,
                                   store.Weights(y), y.weights_length);
    if (key != 0) return key < 0;
    return x.run != y.run ? x.run < y.run : x.offset < y.offset;
  });
}

int64_t ChooseCuts(const RunStore& store, const int64_t* order, int64_t from,
                   int64_t to, const PartSize& size, bool unique,
                   RunCut* cuts) {
  const RunSample* samples = store.samples();
  int64_t cut_count = 0, bytes = 0, lines = 0;
  for (int64_t i = from; i < to; ++i) {
    const RunSample& sample = samples[order[i]];
    if (bytes > 0 && !size.Fits(bytes + sample.bytes, lines + sample.lines)) {
      const bool new_key = !SameKey(store, samples[order[i - 1]], sample);
      if (new_key || !unique) {
        cuts[cut_count++] = RunCut{store.Weights(sample), sample.weights_length,
                                   new_key ? -1 : sample.run, sample.offset, i};
        bytes = lines = 0;
      }
    }
    bytes += sample.bytes;
    lines += sample.lines;
  }
  return cut_count;
}

int64_t CutInRun(const RunStore& store, const RunCut& cut, int run) {
  if (cut.run == run) return cut.offset;
  const RunSample* samples = store.samples();
  // The indexed lines of the run go before the cut up to some point: the
  // last that does bounds the lines to look at.
  const RunSample* first = samples + store.FirstSample(run);
  const RunSample* end = samples + store.EndSample(run);
  const RunSample* after =
      std::partition_point(first, end, [&](const RunSample& sample) {
        return SampleGoesBefore(store, sample, cut);
      });
  if (after == first) return store.RunBegin(run);
  const int64_t from = after[-1].offset;
  const int64_t to = after < end ? after->offset : store.RunEnd(run);
  const BigBlockMark mark = MarkBigBlocks();
  auto* lines =
      static_cast<unsigned char*>(BigBlock(to - from + kScanSlack, 1));
  store.Read(from, to, lines);
  const int64_t found = WithRunKeys(store.order(), [&](const auto& keys) {
    unsigned char weights[std::decay_t<decltype(keys)>::kCheckRoom];
    for (const unsigned char* line = lines; line < lines + (to - from);) {
      const ScannedKey key =
          keys.Scan(line,
                    static_cast<int32_t>(std::min<int64_t>(
                        lines + (to - from) + kScanSlack - line, INT32_MAX)),
                    0);
      const int32_t length = keys.CheckWeights(line, key.length, weights);
      const int64_t offset = from + (line - lines);
      if (!GoesBefore(weights, length, run, offset, cut)) return offset;
      line = static_cast<const unsigned char*>(
                 memchr(line, '\n', lines + (to - from) - line)) +
             1;
    }
    return to;
  });
  ReleaseBigBlocksAfter(mark);
  return found;
}

}  // namespace keysort
