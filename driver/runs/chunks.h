// A text read in chunks of whole lines, each small enough to sort or check
// in memory with its tables within a budget, for a text too large to take
// whole.
#ifndef KEYSORT_DRIVER_RUNS_CHUNKS_H_
#define KEYSORT_DRIVER_RUNS_CHUNKS_H_

#include <cstdint>
#include <cstdio>

#include "io/input.h"
#include "sort/budget.h"

namespace keysort {

// The most bytes of text a chunk holds, so that its records start at 32-bit
// offsets, and the longest line a chunk holds.
constexpr int64_t kMaxChunk = int64_t{1} << 30;

// The bytes a first fill reads to learn the lines' length, where the input
// holds none yet, and the least that each fill reads.
constexpr int64_t kFirstFill = int64_t{1} << 20;

// What Next raises for a line longer than the reader holds.
struct LineTooLong {
  int64_t longest;  // the bytes a line may have
};

// One chunk: data[0, length) and a writable byte behind it. Every chunk but
// the last ends with a line feed.
struct Chunk {
  unsigned char* data = nullptr;
  int64_t length = 0;
  bool first = false;  // it starts the text
  bool last = false;   // it ends the text
};

// Reads the input's stream in chunks into one block, which it takes over in
// input->data: what input->data already holds comes first.
class ChunkReader {
 public:
  // `budget` says what a chunk and its tables may take; `lines`, where not
  // -1, the line feeds counted in what the input holds, which tell the
  // lines' length. A line longer than `longest_line` bytes is refused.
  ChunkReader(Input* input, FILE* stream, const MemoryBudget& budget,
              int64_t lines, int64_t longest_line);

  // The next chunk: as many whole lines as fit, and at least one, however
  // long; the last chunk holds all that is left. Each fill reads up to a
  // target set once, from the lines' length, so that the block and the
  // tables share the budget; the lines that fit are then those whose
  // tables fit beside the block. The bytes the chunk before
  // held are given up, but for the `carried` ones at `carried_from` in the
  // block, which come first. Raises Refusal for a read's error, LineTooLong,
  // or what Realloc raises.
  Chunk Next(int64_t carried_from = 0, int64_t carried = 0);

 private:
  void Grow(int64_t capacity);
  void Resize(int64_t capacity);
  void FillTo(int64_t target);
  int64_t MostLines() const;
  // Where a chunk of at most `most` lines ends: behind the `most`-th line
  // feed in the block, and true; else behind the last one (0 for none), and
  // false.
  bool CutAt(int64_t most, int64_t* cut) const;

  Input* input_;
  FILE* stream_;
  MemoryBudget budget_;
  int64_t longest_line_;
  unsigned char* block_ = nullptr;
  int64_t capacity_ = 0;  // bytes of text the block takes, a spare beyond
  int64_t filled_ = 0;    // bytes read into it
  int64_t cut_ = 0;       // where the chunk before ended
  int64_t target_ = 0;    // bytes each fill reads up to
  bool ended_ = false;    // the stream is at its end
  bool started_ = false;  // a chunk was given
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_RUNS_CHUNKS_H_
