// The merge's output: two blocks taking turns between the merging thread
// and the writing one.
#include "runs/merge_output.h"

#include <cerrno>
#include <cstring>

namespace keysort {

void MergeOutput::PutApart(const void* bytes, size_t length) {
  // filled_ never exceeds kMaxLineBlock, so this unsigned subtraction cannot wrap.
  if (length > kMaxLineBlock - filled_) {
    HandOn();
    if (length > kMaxLineBlock) {
      // HandOn can return while a block is still being written; these bytes must follow it, and
      // two threads must not use out_ at once.
      WaitUntilWritten();
      out_->WriteThrough(bytes, length);
      return;
    }
  }
  memcpy(blocks_ + current_ * kMaxLineBlock + filled_, bytes, length);
  filled_ += length;
}

void MergeOutput::Flush() {
  if (!apart_) {
    out_->Flush();
    return;
  }
  HandOn();
  WaitUntilWritten();
}

void MergeOutput::WriteAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return pending_ >= 0 || finished_; });
    // A block handed on just before Finish is still written, since finished_ counts only once
    // nothing is pending.
    if (pending_ < 0) return;
    const int block = pending_;
    lock.unlock();
    try {
      out_->WriteThrough(blocks_ + block * kMaxLineBlock, sizes_[block]);
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      error_ = errno;
      // Clearing this lets a merging thread in WaitUntilWritten wake, find failure_ and throw,
      // rather than wait for a writer that is gone.
      pending_ = -1;
      changed_.notify_all();
      return;
    }
    lock.lock();
    pending_ = -1;
    changed_.notify_all();
  }
}

void MergeOutput::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

void MergeOutput::RaiseWriteFailure() const {
  if (!failure_) return;
  errno = error_;
  std::rethrow_exception(failure_);
}

void MergeOutput::HandOn() {
  if (filled_ == 0) return;
  // The block filled after the swap is the one handed on last time, so its write must be over
  // first.
  WaitUntilWritten();
  std::lock_guard<std::mutex> lock(mutex_);
  sizes_[current_] = filled_;
  pending_ = current_;
  changed_.notify_all();
  current_ ^= 1;
  filled_ = 0;
}

void MergeOutput::WaitUntilWritten() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return pending_ < 0; });
  if (failure_) throw WriterFailed{};
}

}  // namespace keysort
