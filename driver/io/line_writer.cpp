// The write loop and its block.
#include "io/line_writer.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "crew/memory.h"
#include "mylib.h"
#include "order/gather.h"

namespace keysort {

void LineBlock::Open(FILE* stream, long output_length) {
  size_ = static_cast<size_t>(
      std::min(static_cast<long>(kMaxLineBlock), output_length));
  block_ = static_cast<char*>(BigBlock(static_cast<long>(size_), 1));
  stream_ = stream;
  setvbuf(stream_, nullptr, _IONBF, 0);
}

void LineBlock::Put(const void* bytes, size_t length) {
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

template <typename Offset>
void LineBlock::PutLines(const TextRecords<Offset>& records,
                         const int32_t* order, int32_t from, int32_t to) {
  const size_t wider = end_ == LineEnd::kCrLf ? 1 : 0;
  while (from < to) {
    from = GatherLinesEnding(end_, records, order, from, to, block_, size_,
                             &filled_);
    if (from == to) break;
    // The next line does not fit: it goes behind what is gathered, through
    // the block where it can, else at once.
    Flush();
    const int32_t r = order[from];
    const size_t length = records.LineEnd(r) - records.start[r];
    if (length + wider > size_) {
      WriteLineThrough(records.Line(r), length);
      ++from;
    }
  }
}

template void LineBlock::PutLines(const Records&, const int32_t*, int32_t,
                                  int32_t);
template void LineBlock::PutLines(const WideRecords&, const int32_t*, int32_t,
                                  int32_t);

void LineBlock::WriteLineThrough(const unsigned char* line, size_t length) {
  if (end_ == LineEnd::kLf) {
    WriteThrough(line, length);
    return;
  }
  WriteThrough(line, length - 1);
  WriteThrough("\r\n", 2);
}

void LineBlock::Flush() {
  WriteThrough(block_, filled_);
  filled_ = 0;
}

void LineBlock::WriteThrough(const void* bytes, size_t length) {
  Fwrite(bytes, 1, length, stream_);
  written_ += static_cast<int64_t>(length);
  if (write_back_) StartWriteBack();
}

void LineBlock::StartWriteBack() {
  // Whole pages only, so that none goes to disk twice. Only a hint: where
  // it cannot be taken, the system writes the bytes back as it would have,
  // and whether they reach the disk is told as before.
  const int64_t end = written_ / kWriteBackPage * kWriteBackPage;
  if (end == written_back_) return;
  if (sync_file_range(fileno(stream_), written_back_, end - written_back_,
                      SYNC_FILE_RANGE_WRITE) != 0)
    write_back_ = false;
  written_back_ = end;
}

}  // namespace keysort
