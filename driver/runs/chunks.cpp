// Chunks cut from a block that each fill reads up to a target, set once from
// the lines' length: so that the block and the tables of its lines fill the
// budget together.
#include "runs/chunks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/failure.h"
#include "mylib.h"
#include "order/line_scan.h"

namespace keysort {

namespace {

// Bytes behind the block's text: the spare byte a sort writes, and room for
// a scan to read a vector past the end.
constexpr int64_t kSlack = 64;

// Line feeds are counted a block at a time, and the chunk's end found by
// memchr within the block that holds it.
constexpr int64_t kCountBlock = int64_t{1} << 20;

}  // namespace

ChunkReader::ChunkReader(Input* input, FILE* stream, const MemoryBudget& budget,
                         int64_t lines, int64_t longest_line)
    : input_(input),
      stream_(stream),
      budget_(budget),
      longest_line_(longest_line) {
  block_ = reinterpret_cast<unsigned char*>(input->data);
  filled_ = input->length;
  capacity_ = filled_;
  Grow(std::max(filled_, kFirstFill));
  if (lines < 0) {
    FillTo(kFirstFill);
    lines = CountLineFeeds(block_, filled_);
  }
  // Text and tables share the budget as the lines' length says.
  const int64_t per_line =
      TableBytesPerLine(budget_.purpose, budget_.cursors, false);
  const int64_t room = std::max(budget_.bytes - kFixedBytes, kFirstFill);
  const double length = std::max<double>(
      1.0, static_cast<double>(filled_) /
               static_cast<double>(std::max<int64_t>(lines, 1)));
  target_ = static_cast<int64_t>(static_cast<double>(room) * length /
                                 (length + static_cast<double>(per_line)));
  // What was read before may pass the target: the first chunks are cut
  // from it by their lines as any are, and the block gives the rest back
  // once they are sorted.
  target_ = std::min(std::max(target_, kFirstFill), kMaxChunk);
  Grow(std::max(target_, filled_));
}

void ChunkReader::Grow(int64_t capacity) {
  if (capacity <= capacity_ && block_) return;
  Resize(capacity);
}

void ChunkReader::Resize(int64_t capacity) {
  block_ = static_cast<unsigned char*>(Realloc(block_, capacity + kSlack));
  input_->data = reinterpret_cast<char*>(block_);
  input_->grown = true;
  memset(block_ + capacity, 0, kSlack);
  capacity_ = capacity;
}

void ChunkReader::FillTo(int64_t target) {
  target = std::min(target, capacity_);
  while (filled_ < target && !ended_) {
    const size_t got = fread(block_ + filled_, 1,
                             static_cast<size_t>(target - filled_), stream_);
    if (got == 0) {
      if (ferror(stream_)) throw Refusal{errno ? errno : EIO};
      ended_ = true;
    }
    filled_ += static_cast<int64_t>(got);
  }
  input_->length = filled_;
}

int64_t ChunkReader::MostLines() const {
  const int64_t per_line =
      TableBytesPerLine(budget_.purpose, budget_.cursors, false);
  return std::max<int64_t>((budget_.bytes - kFixedBytes - target_) / per_line,
                           1);
}

bool ChunkReader::CutAt(int64_t most, int64_t* cut) const {
  int64_t counted = 0;
  *cut = 0;
  for (int64_t at = 0; at < filled_;) {
    const int64_t step = std::min(kCountBlock, filled_ - at);
    const int64_t found = CountLineFeeds(block_ + at, step);
    if (counted + found >= most) {
      const unsigned char* p = block_ + at;
      for (int64_t need = most - counted; need > 0; --need)
        p = static_cast<const unsigned char*>(
                memchr(p, '\n', block_ + at + step - p)) +
            1;
      *cut = p - block_;
      return true;
    }
    if (found > 0)
      *cut =
          static_cast<const unsigned char*>(memrchr(block_ + at, '\n', step)) -
          block_ + 1;
    counted += found;
    at += step;
  }
  return false;
}

Chunk ChunkReader::Next(int64_t carried_from, int64_t carried) {
  Chunk chunk;
  chunk.first = !started_;
  if (started_) {
    memmove(block_, block_ + carried_from, carried);
    memmove(block_ + carried, block_ + cut_, filled_ - cut_);
    filled_ = carried + filled_ - cut_;
    if (filled_ <= target_ && capacity_ > target_) Resize(target_);
  }
  started_ = true;
  // The carried line is one of the chunk's, beside those that fit.
  const int64_t most = MostLines() + (carried > 0 ? 1 : 0);
  for (int64_t want = target_;; want = capacity_) {
    FillTo(want);
    int64_t cut;
    const bool all_that_fit = CutAt(most, &cut);
    if (ended_ && (!all_that_fit || cut == filled_)) {
      chunk.last = true;
      cut_ = filled_;
      break;
    }
    if (cut > carried) {
      cut_ = cut;
      break;
    }
    // No whole line beyond the carried one: the block grows to hold it.
    if (filled_ - carried >= longest_line_) throw LineTooLong{longest_line_};
    Grow(std::min(2 * capacity_, longest_line_ + carried));
  }
  chunk.data = block_;
  chunk.length = cut_;
  return chunk;
}

}  // namespace keysort
