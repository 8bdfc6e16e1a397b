// The write loop: the sorted lines gathered into one block and written a
// whole block at a time, which costs far less than a library call a line.
#ifndef KEYSORT_DRIVER_LINE_WRITER_H_
#define KEYSORT_DRIVER_LINE_WRITER_H_

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "sort_setup.h"

// Owns the block that lines are gathered in, for one stream.
class LineBlock {
 public:
  LineBlock() = default;
  LineBlock(const LineBlock&) = delete;
  void operator=(const LineBlock&) = delete;
  // A run that goes on to another file takes a fresh one.
  LineBlock& operator=(LineBlock&&) = default;

  // Takes a block from BigBlock for `stream`, no larger than an output of
  // `output_length` bytes needs, so that a small one needs no huge block.
  // The stream writes unbuffered from then on: the block is its buffer.
  // Raises what BigBlock raises.
  void Open(FILE* stream, long output_length);

  // Appends `length` bytes. Raises what Fwrite raises.
  void Put(const void* bytes, size_t length) {
    if (length > size_ - filled_) {
      Flush();
      if (length > size_) {
        WriteThrough(bytes, length);
        return;
      }
    }
    memcpy(block_ + filled_, bytes, length);
    filled_ += length;
  }

  // Lines this short go by one copy of a fixed size.
  static constexpr size_t kShortPut = 16;

  // Put for at most kShortPut bytes, with kShortPut bytes readable at
  // `bytes`. Copying a fixed size costs far less than memcpy's dispatch on
  // the length; what it copies past `length` is overwritten or never
  // written out.
  void PutShort(const void* bytes, size_t length) {
    if (kShortPut > size_ - filled_) {
      Put(bytes, length);
      return;
    }
    memcpy(block_ + filled_, bytes, kShortPut);
    filled_ += length;
  }

  // Writes out what is gathered. Raises what Fwrite raises.
  void Flush();

 private:
  void WriteThrough(const void* bytes, size_t length);

  FILE* stream_ = nullptr;
  char* block_ = nullptr;
  size_t filled_ = 0, size_ = 0;
};

// Writes the sorting's prefix, then every record's line in output order,
// each with its line feed, and flushes the block. Raises what Fwrite raises.
void WriteSorted(LineBlock* block, const Sorting& sorting);

#endif  // KEYSORT_DRIVER_LINE_WRITER_H_
