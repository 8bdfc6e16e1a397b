// Where --merge's lines go: on one thread straight into the job's block; on
// two, into one of two blocks of its own while the other thread writes the
// other out through the job's block, so that the writes cost the merge no
// time. Only one thread writes to the job's block at a time.
#ifndef KEYSORT_DRIVER_RUNS_MERGE_OUTPUT_H_
#define KEYSORT_DRIVER_RUNS_MERGE_OUTPUT_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>

#include "io/line_writer.h"

namespace keysort {

class MergeOutput {
 public:
  // `blocks` holds two of kMaxLineBlock bytes.
  MergeOutput(LineBlock* out, unsigned char* blocks)
      : out_(out), blocks_(blocks) {}

  // Whether a second thread writes: decided before either starts.
  void WriteApart(bool apart) { apart_ = apart; }

  void Put(const void* bytes, size_t length) {
    if (apart_)
      PutApart(bytes, length);
    else
      out_->Put(bytes, length);
  }

  // Everything put so far written out: before a read that may wait, and at
  // the end.
  void Flush();

  // The writing thread's loop, until Finish: each block handed on written
  // in turn. A failed write ends it, kept for the merging thread to raise.
  void WriteAll();

  // Lets the writing thread go once it has written what it holds.
  void Finish();

  // Raises the writing thread's failure, its errno restored, where it had
  // one.
  void RaiseWriteFailure() const;

  // What the merging thread raises once the writer has failed.
  struct WriterFailed {};

 private:
  void PutApart(const void* bytes, size_t length);
  void HandOn();
  void WaitUntilWritten();

  LineBlock* out_;
  unsigned char* blocks_;
  bool apart_ = false;
  int current_ = 0;
  size_t filled_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = -1;  // the block handed on, until it is written
  size_t sizes_[2] = {};
  bool finished_ = false;
  std::exception_ptr failure_;
  int error_ = 0;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_RUNS_MERGE_OUTPUT_H_
