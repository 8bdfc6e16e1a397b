// The write loop: lines gathered into one block and written a whole block at
// a time, which costs far less than a library call a line.
#ifndef KEYSORT_DRIVER_IO_LINE_WRITER_H_
#define KEYSORT_DRIVER_IO_LINE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "order/text.h"

namespace keysort {

// Lines are gathered in blocks of this many bytes at most; a line longer
// than that is written directly.
constexpr size_t kMaxLineBlock = 2 << 20;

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

  // Starts each write on its way to disk at once, instead of when the
  // system gets to it: for a file that replaces another, whose rename a
  // filesystem may hold until the whole file is on disk.
  void StartWritesBackAtOnce() { write_back_ = true; }

  // Lines put from now on end with `end`: a line feed unless told.
  void EndLinesWith(LineEnd end) { end_ = end; }
  LineEnd line_end() const { return end_; }

  // Appends `length` bytes. Raises what Fwrite raises.
  void Put(const void* bytes, size_t length);

  // Appends the lines of the records order[from, to) in turn, each with its
  // line end. Raises what Fwrite raises.
  template <typename Offset>
  void PutLines(const TextRecords<Offset>& records, const int32_t* order,
                int32_t from, int32_t to);

  // Writes out what is gathered. Raises what Fwrite raises.
  void Flush();

  // Writes bytes out at once, behind what was flushed. Raises what Fwrite
  // raises.
  void WriteThrough(const void* bytes, size_t length);

 private:
  // Writes one line longer than the block, with its line end.
  void WriteLineThrough(const unsigned char* line, size_t length);

  // Starts the whole pages written since the last call on their way to
  // disk.
  void StartWriteBack();

  static constexpr int64_t kWriteBackPage = 4096;

  FILE* stream_ = nullptr;
  LineEnd end_ = LineEnd::kLf;
  char* block_ = nullptr;
  size_t filled_ = 0, size_ = 0;
  bool write_back_ = false;
  // Bytes written to the stream, and of them those started to disk.
  int64_t written_ = 0, written_back_ = 0;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_LINE_WRITER_H_
