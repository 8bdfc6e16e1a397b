// The write loop, with its prefetch and its short copies.
#include "line_writer.h"

#include <algorithm>

#include "big_block.h"
#include "mylib.h"

namespace {

constexpr long kMaxBlockSize = 2 << 20;
// Lines are read in sorted order, all over the text: the loop asks this many
// lines early for their lines' text, and twice as early for their starts.
constexpr int32_t kPrefetchDistance = 16;
constexpr int kCacheLine = 64;  // a typical line is one or two of them

}  // namespace

void LineBlock::Open(FILE* stream, long output_length) {
  size_ = static_cast<size_t>(std::min(kMaxBlockSize, output_length));
  block_ = static_cast<char*>(BigBlock(static_cast<long>(size_), 1));
  stream_ = stream;
  setvbuf(stream_, nullptr, _IONBF, 0);
}

void LineBlock::Flush() {
  Fwrite(block_, 1, filled_, stream_);
  filled_ = 0;
}

void LineBlock::WriteThrough(const void* bytes, size_t length) {
  Fwrite(bytes, 1, length, stream_);
}

void WriteSorted(LineBlock* block, const Sorting& sorting) {
  const Records& records = sorting.records;
  const int32_t* order = sorting.tables.order;
  if (sorting.prefix_length > 0)
    block->Put(sorting.prefix, sorting.prefix_length);
  // Short lines are copied kShortPut bytes at a time, which the text holds
  // up to its final line feed at data[length].
  const auto short_put = static_cast<int32_t>(LineBlock::kShortPut);
  const int32_t last_short_start = records.length + 1 - short_put;
  for (int32_t i = 0; i < records.count; ++i) {
    if (i + 2 * kPrefetchDistance < records.count)
      __builtin_prefetch(records.start + order[i + 2 * kPrefetchDistance]);
    if (i + kPrefetchDistance < records.count) {
      const unsigned char* ahead = records.Line(order[i + kPrefetchDistance]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + kCacheLine);
    }
    int32_t r = order[i];
    int32_t begin = records.start[r];
    int32_t length = records.LineEnd(r) - begin;
    if (length <= short_put && begin <= last_short_start)
      block->PutShort(records.data + begin, length);
    else
      block->Put(records.data + begin, length);
  }
  block->Flush();
}
