// The streaming merge: each input's window and head, and a tree of losers.
#include "runs/stream_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <type_traits>

#include "crew/memory.h"
#include "crew/workers.h"
#include "io/attributes.h"
#include "io/encoding_note.h"
#include "io/failure.h"
#include "io/input.h"
#include "mylib.h"
#include "order/key_mode.h"
#include "order/text.h"
#include "order/utf8_keys.h"
#include "runs/bucket_merge.h"

namespace keysort {

namespace {

// Bytes each input's window holds at first.
constexpr int64_t kWindow = 256 << 10;

// Where the merge's lines go: on one thread straight into the job's block;
// on two, into one of two blocks of its own while the other thread writes
// the other out through the job's block, so that the writes cost the merge
// no time. Only one thread writes to the job's block at a time.
class MergeOutput {
 public:
  MergeOutput(LineBlock* out, unsigned char* blocks)
      : out_(out), blocks_(blocks) {}

  // Whether a second thread writes: decided before either starts.
  void WriteApart(bool apart) { apart_ = apart; }

  void Put(const void* bytes, size_t length) {
    if (!apart_) {
      out_->Put(bytes, length);
      return;
    }
    if (length > kMaxLineBlock - filled_) {
      HandOn();
      if (length > kMaxLineBlock) {
        WaitUntilWritten();
        out_->WriteThrough(bytes, length);
        return;
      }
    }
    memcpy(blocks_ + current_ * kMaxLineBlock + filled_, bytes, length);
    filled_ += length;
  }

  // Everything put so far written out: before a read that may wait, and at
  // the end.
  void Flush() {
    if (!apart_) {
      out_->Flush();
      return;
    }
    HandOn();
    WaitUntilWritten();
  }

  // The writing thread's loop, until Finish: each block handed on written
  // in turn. A failed write ends it, kept for the merging thread to raise.
  void WriteAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return pending_ >= 0 || finished_; });
      if (pending_ < 0) return;
      const int block = pending_;
      lock.unlock();
      try {
        out_->WriteThrough(blocks_ + block * kMaxLineBlock, sizes_[block]);
      } catch (...) {
        lock.lock();
        failure_ = std::current_exception();
        error_ = errno;
        pending_ = -1;
        changed_.notify_all();
        return;
      }
      lock.lock();
      pending_ = -1;
      changed_.notify_all();
    }
  }

  // Lets the writing thread go once it has written what it holds.
  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  // Raises the writing thread's failure, its errno restored, where it had
  // one.
  void RaiseWriteFailure() const {
    if (!failure_) return;
    errno = error_;
    std::rethrow_exception(failure_);
  }

  // What the merging thread raises once the writer has failed.
  struct WriterFailed {};

 private:
  void HandOn() {
    if (filled_ == 0) return;
    WaitUntilWritten();
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[current_] = filled_;
    pending_ = current_;
    changed_.notify_all();
    current_ ^= 1;
    filled_ = 0;
  }

  void WaitUntilWritten() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return pending_ < 0; });
    if (failure_) throw WriterFailed{};
  }

  LineBlock* out_;
  unsigned char* blocks_;  // two of kMaxLineBlock bytes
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

// One input: its window of bytes [begin, filled), its carriage returns
// dropped as they are read, with kMergeSlack readable behind the capacity;
// the line it stands at and its key; and the line before it, kept in the
// window, which the line must not sort before.
struct Source {
  const char* name;
  int fd;
  bool waits;  // a read may wait: not a regular file
  bool ended = false;
  bool live = false;  // it stands at a line
  unsigned char* window = nullptr;
  int64_t capacity = 0, begin = 0, filled = 0;
  int64_t number = 0;  // of the line it stands at, from 1
  unsigned char* line = nullptr;
  size_t length = 0;
  WeightPack first = 0;
  int32_t key_length = 0;
  bool weighed = false;
  unsigned char* weights;
  // The line before: where it starts, its key's pack and length, and its
  // weights, taken only where a comparison needs them.
  bool has_before = false;
  const unsigned char* before = nullptr;
  WeightPack before_first = 0;
  int32_t before_length = 0;
  bool before_weighed = false;
  unsigned char* before_weights;
  EncodingStream encoding{false};
};

template <typename Keys>
class Merge {
 public:
  Merge(const Keys& keys, const StreamMergeRequest& request, Source* sources,
        int* losers, unsigned char* last, MergeOutput* output, Step* step)
      : keys_(keys),
        request_(request),
        output_(output),
        sources_(sources),
        losers_(losers),
        last_key_(last),
        step_(step) {}

  MergeResult MergeAll() {
    const int k = request_.count;
    for (int s = 0; s < k; ++s) {
      Start(&sources_[s], s == 0);
      if (!(sources_[s].live = Advance(&sources_[s]))) End(&sources_[s]);
      if (result_.disorder.name) return result_;
    }
    int winner = Build();
    while (sources_[winner].live) {
      Source& top = sources_[winner];
      Write(top);
      if (!Advance(&top)) End(&top);
      if (result_.disorder.name) return result_;
      winner = Replay(winner);
    }
    return result_;
  }

 private:
  // Reads more behind the window's bytes, moving them, from the line before
  // on, to its front and growing it where they fill it, and drops the
  // carriage returns read unless told; false at the input's end.
  bool Fill(Source* s, bool drop_returns = true) {
    if (s->ended) return false;
    const int64_t keep = s->before ? s->before - s->window : s->begin;
    if (keep > 0) {
      memmove(s->window, s->window + keep, s->filled - keep);
      s->filled -= keep;
      s->begin -= keep;
      if (s->before) s->before -= keep;
    }
    if (s->filled == s->capacity) {
      const int64_t before = s->before ? s->before - s->window : -1;
      s->capacity *= 2;
      s->window = static_cast<unsigned char*>(
          Realloc(s->window, s->capacity + kMergeSlack));
      // A key's pack reads a word at a time, past the line into the slack;
      // what it reads there is weighed and dropped, and zero from the start.
      memset(s->window + s->capacity / 2, 0, s->capacity / 2 + kMergeSlack);
      if (before >= 0) s->before = s->window + before;
    }
    if (s->waits) output_->Flush();
    step_->Doing(kCannotReadInput, s->name);
    ssize_t got;
    do {
      got = read(s->fd, s->window + s->filled, s->capacity - s->filled);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw Refusal{errno};
    step_->Doing(kWriteFailed, request_.out_name);
    if (got == 0) s->ended = true;
    const int64_t from = s->filled;
    s->filled += got;
    if (request_.strict_encoding) CheckEncoding(s, from);
    if (drop_returns) DropCarriageReturns(s, from);
    return got > 0;
  }

  // Refuses an input in the other mode's encoding, from what was read into
  // the window from `from` on.
  void CheckEncoding(Source* s, int64_t from) {
    const bool utf8 = request_.order.mode == KeyMode::kUtf8;
    const bool valid = s->encoding.Take(s->window + from, s->filled - from);
    const EncodingNote note = !valid && utf8 ? EncodingNote::kNotUtf8
                              : s->ended     ? s->encoding.End()
                                             : EncodingNote::kNone;
    if (note == EncodingNote::kNone) return;
    step_->Doing(kWrongEncoding, s->name);
    RefuseEncoding(note);
  }

  // Drops the carriage returns in the window from `from` on.
  static void DropCarriageReturns(Source* s, int64_t from) {
    s->filled =
        from + CompactCarriageReturns(s->window + from, s->filled - from);
  }

  // The first bytes, as they were read: with --utf8 a byte-order mark set
  // aside, the first input's written first.
  void Start(Source* s, bool first) {
    while (s->filled < 3 && Fill(s, false)) {
    }
    if (request_.order.mode == KeyMode::kUtf8 &&
        StartsWithByteOrderMark(s->window, s->filled)) {
      s->begin = kByteOrderMarkLength;
      if (first) output_->Put(kByteOrderMark, kByteOrderMarkLength);
    }
    DropCarriageReturns(s, s->begin);
  }

  // Takes the input's next line apart and judges it against the line
  // before; false at the input's end.
  bool Advance(Source* s) {
    if (s->line) {
      Remember(s);
      s->begin =
          std::min<int64_t>(s->line + s->length + 1 - s->window, s->filled);
    }
    unsigned char* lf;
    while (!(lf = static_cast<unsigned char*>(
                 memchr(s->window + s->begin, '\n', s->filled - s->begin)))) {
      if (!Fill(s)) {
        if (s->begin == s->filled) return false;
        lf = s->window + s->filled;  // a last line without its line feed
        break;
      }
    }
    s->line = s->window + s->begin;
    s->length = static_cast<size_t>(lf - s->line);
    s->line[s->length] = '\n';
    ++s->number;
    const int64_t room = s->window + s->capacity + kMergeSlack - s->line;
    const ScannedKey key = keys_.Scan(
        s->line, static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX)), 0);
    s->first = key.first_pack;
    s->key_length = key.length;
    s->weighed = false;
    if (s->has_before && OutOfOrder(s)) {
      result_.disorder = {s->name, s->number,
                          reinterpret_cast<const char*>(s->line), s->length};
    }
    return true;
  }

  const unsigned char* Weights(Source* s) const {
    if (!s->weighed) {
      keys_.CheckWeights(s->line, s->key_length, s->weights);
      s->weighed = true;
    }
    return s->weights;
  }

  // The line's key kept as the one the next line must not sort before,
  // its weights where they were taken.
  void Remember(Source* s) {
    s->has_before = true;
    s->before = s->line;
    s->before_first = s->first;
    s->before_length = s->key_length;
    s->before_weighed = s->weighed;
    if (s->weighed) std::swap(s->weights, s->before_weights);
  }

  const unsigned char* BeforeWeights(Source* s) const {
    if (!s->before_weighed) {
      keys_.CheckWeights(s->before, s->before_length, s->before_weights);
      s->before_weighed = true;
    }
    return s->before_weights;
  }

  bool OutOfOrder(Source* s) const {
    if (s->first != s->before_first) return s->first < s->before_first;
    if (SettledByLength(s->key_length, s->before_length))
      return s->key_length < s->before_length;
    return CompareWeights(Weights(s), s->key_length, BeforeWeights(s),
                          s->before_length) < 0;
  }

  int CompareHeads(Source* x, Source* y) const {
    if (x->first != y->first) return x->first < y->first ? -1 : 1;
    if (!x->live || !y->live) return x->live == y->live ? 0 : x->live ? -1 : 1;
    if (SettledByLength(x->key_length, y->key_length))
      return ByLength(x->key_length, y->key_length);
    return CompareWeights(Weights(x), x->key_length, Weights(y), y->key_length);
  }

  // Whether input a's line goes before input b's.
  bool Before(int a, int b) const {
    const int order = CompareHeads(&sources_[a], &sources_[b]);
    return order != 0 ? order < 0 : a < b;
  }

  // An input at its end stands at a key above every pack, so that it loses
  // every match; where a live key has that pack too, the tie is settled
  // here.
  static void End(Source* s) {
    s->live = false;
    s->first = ~WeightPack{0};
    s->key_length = INT32_MAX;
  }

  // A tree of losers: input i is leaf k + i, each inner node n < k holds
  // the loser of the match between its children, and the winner of all is
  // returned. Each line then costs one match a level, from its input's leaf
  // up.
  int Build() {
    const int k = request_.count;
    int* winners = losers_ + k;  // room for 2k entries, from BigBlock
    for (int i = 0; i < k; ++i) winners[k + i] = i;
    for (int n = k - 1; n >= 1; --n) {
      const int a = winners[2 * n], b = winners[2 * n + 1];
      const bool b_wins = Before(b, a);
      winners[n] = b_wins ? b : a;
      losers_[n] = b_wins ? a : b;
    }
    return k == 1 ? 0 : winners[1];
  }

  int Replay(int winner) {
    for (int n = (request_.count + winner) / 2; n >= 1; n /= 2)
      if (Before(losers_[n], winner)) std::swap(losers_[n], winner);
    return winner;
  }

  // Writes the line with its line feed, or with --unique drops it where the
  // line written last has its non-empty key.
  void Write(Source& s) {
    if (request_.unique && last_key_.Repeats(Weights(&s), s.key_length)) {
      ++result_.dropped;
      return;
    }
    output_->Put(s.line, s.length + 1);
  }

  const Keys& keys_;
  const StreamMergeRequest& request_;
  MergeOutput* output_;
  Source* sources_;
  int* losers_;
  LastKey last_key_;
  Step* step_;
  MergeResult result_;
};

// The merge on worker 0 and, on a crew of two, the writes on worker 1.
template <typename Keys>
struct MergeTask {
  Merge<Keys>* merge = nullptr;
  MergeOutput* output = nullptr;
  MergeResult result;
  std::exception_ptr failure;
  int error = 0;

  static void Task(void* context, int worker, int crew) {
    auto& task = *static_cast<MergeTask*>(context);
    if (worker == 1) {
      task.output->WriteAll();
      return;
    }
    task.output->WriteApart(crew > 1);
    try {
      task.result = task.merge->MergeAll();
      task.output->Flush();
    } catch (const MergeOutput::WriterFailed&) {
      // The writer's own failure is raised once both are done.
    } catch (...) {
      task.failure = std::current_exception();
      task.error = errno;
    }
    task.output->Finish();
  }
};

// Opens input i, its window not yet taken; returns its permission bits, as
// an output made from it takes them.
mode_t Open(Source* s, const char* path, Step* step) {
  s->name = ShownInput(path);
  step->Doing(kCannotOpenInput, s->name);
  s->fd = IsStandardInput(path) ? 0 : open(path, O_RDONLY | O_CLOEXEC);
  if (s->fd < 0) throw Refusal{errno};
  step->Doing(kCannotReadInput, s->name);
  struct stat info;
  if (fstat(s->fd, &info) != 0) throw Refusal{errno};
  if (S_ISDIR(info.st_mode)) throw Refusal{EISDIR};
  s->waits = !S_ISREG(info.st_mode);
  return IsStandardInput(path) ? info.st_mode
                               : BitsForOwningGroup(s->fd, info.st_mode);
}

// The inputs' descriptors and windows, closed and freed however the merge
// ends.
struct Sources {
  Source* sources;
  int count;
  ~Sources() {
    for (int i = 0; i < count; ++i) {
      if (sources[i].fd > 0) close(sources[i].fd);
      free(sources[i].window);
    }
  }
};

// The line out of order, copied where it outlives the windows: enough of
// it for its report.
MergeDisorder Kept(const MergeDisorder& found) {
  MergeDisorder kept = found;
  kept.length = std::min<size_t>(found.length, 4096);
  char* text =
      static_cast<char*>(BigBlock(static_cast<long>(kept.length) + 1, 1));
  memcpy(text, found.text, kept.length);
  kept.text = text;
  return kept;
}

}  // namespace

MergeResult MergeStreams(const StreamMergeRequest& request, Step* step) {
  const int count = request.count;
  auto* sources = static_cast<Source*>(BigBlock(count, sizeof(Source)));
  auto* weights = static_cast<unsigned char*>(
      BigBlock(int64_t{2 * count + 1} * kMergeKeyRoom, 1));
  Sources held{sources, 0};
  mode_t first_mode = 0;
  for (int i = 0; i < count; ++i) {
    new (&sources[i]) Source{};
    sources[i].encoding = EncodingStream(request.order.mode == KeyMode::kUtf8);
    sources[i].fd = -1;
    held.count = i + 1;
    sources[i].weights = weights + int64_t{2 * i} * kMergeKeyRoom;
    sources[i].before_weights = weights + int64_t{2 * i + 1} * kMergeKeyRoom;
    const mode_t mode = Open(&sources[i], request.paths[i], step);
    if (i == 0) first_mode = mode;
  }
  for (int i = 0; i < count; ++i) {
    sources[i].capacity = kWindow;
    sources[i].window =
        static_cast<unsigned char*>(Realloc(nullptr, kWindow + kMergeSlack));
    memset(sources[i].window, 0, kWindow + kMergeSlack);
  }
  int* losers = static_cast<int*>(BigBlock(3 * int64_t{count}, sizeof(int)));
  unsigned char* last = weights + int64_t{2 * count} * kMergeKeyRoom;
  MergeOutput output(request.out, static_cast<unsigned char*>(
                                      BigBlock(2 * int64_t{kMaxLineBlock}, 1)));
  MergeResult result = WithRunKeys(request.order, [&](const auto& keys) {
    using Keys = std::decay_t<decltype(keys)>;
    static_assert(Keys::kCheckRoom <= kMergeKeyRoom, "a key's weights");
    Merge<Keys> merge(keys, request, sources, losers, last, &output, step);
    MergeTask<Keys> task;
    task.merge = &merge;
    task.output = &output;
    WorkOnCrew(request.plan->ForMerge(), MergeTask<Keys>::Task, &task);
    output.RaiseWriteFailure();
    if (task.failure) {
      errno = task.error;
      std::rethrow_exception(task.failure);
    }
    return task.result;
  });
  if (result.disorder.name) result.disorder = Kept(result.disorder);
  result.first_mode = first_mode;
  return result;
}

}  // namespace keysort
