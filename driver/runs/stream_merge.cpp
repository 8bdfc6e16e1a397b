// The streaming merge: each input's window, read as the tree of losers
// takes its lines.
#include "runs/stream_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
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
#include "runs/merge_output.h"
#include "runs/merge_tree.h"

namespace keysort {

namespace {

// Bytes each input's window holds at first.
constexpr int64_t kWindow = 256 << 10;

// One input: its window of bytes [begin, filled), its carriage returns
// dropped as they are read, with kMergeSlack readable behind the capacity;
// the number of the line it stands at (its head is the tree's); and the
// line before it, kept in the window, which the line must not sort before.
struct Source {
  const char* name;
  int fd;
  bool waits;  // a read may wait: not a regular file
  bool ended = false;
  unsigned char* window = nullptr;
  int64_t capacity = 0, begin = 0, filled = 0;
  int64_t number = 0;  // of the line it stands at, from 1
  // The line before: where it starts, its key's pack and length, and its
  // weights, taken only where a comparison needs them.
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
        const MergeRoom& room, MergeOutput* output, Step* step)
      : keys_(keys),
        request_(request),
        output_(output),
        sources_(sources),
        tree_(keys, room),
        step_(step) {}

  MergeResult MergeAll() {
    for (int i = 0; i < request_.count; ++i) {
      Start(&sources_[i], i == 0);
      Advance(i, tree_.head(i));
      if (result_.disorder.name) return result_;
    }
    for (int winner = tree_.Build();; winner = tree_.Replay(winner)) {
      MergeHead& top = tree_.head(winner);
      if (!top.live) return result_;
      Write(top);
      Advance(winner, top);
      if (result_.disorder.name) return result_;
    }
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
    const ssize_t got =
        ReadSome(s->fd, s->window + s->filled, s->capacity - s->filled);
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

  // Moves input i, whose head is `head`, on to its next line, judged
  // against the line before, or to its end.
  void Advance(int i, MergeHead& head) {
    Source* s = &sources_[i];
    if (head.live) {
      Remember(s, head);
      s->begin =
          std::min<int64_t>(head.line + head.length + 1 - s->window, s->filled);
    }
    unsigned char* lf;
    while (!(lf = static_cast<unsigned char*>(
                 memchr(s->window + s->begin, '\n', s->filled - s->begin)))) {
      if (!Fill(s)) {
        if (s->begin == s->filled) return tree_.End(i);
        lf = s->window + s->filled;  // a last line without its line feed
        break;
      }
    }
    unsigned char* line = s->window + s->begin;
    *lf = '\n';
    ++s->number;
    tree_.Stand(head, line, static_cast<size_t>(lf - line),
                s->window + s->capacity + kMergeSlack - line);
    if (s->before && OutOfOrder(s, head)) {
      result_.disorder = {s->name, s->number,
                          reinterpret_cast<const char*>(line), head.length};
    }
  }

  // The head's key kept as the one the next line must not sort before,
  // its weights where they were taken.
  static void Remember(Source* s, MergeHead& head) {
    s->before = head.line;
    s->before_first = head.first;
    s->before_length = head.key_length;
    s->before_weighed = head.weighed;
    if (head.weighed) std::swap(head.weights, s->before_weights);
  }

  const unsigned char* BeforeWeights(Source* s) const {
    if (!s->before_weighed) {
      keys_.CheckWeights(s->before, s->before_length, s->before_weights);
      s->before_weighed = true;
    }
    return s->before_weights;
  }

  bool OutOfOrder(Source* s, MergeHead& head) const {
    if (head.first != s->before_first) return head.first < s->before_first;
    if (SettledByLength(head.key_length, s->before_length))
      return head.key_length < s->before_length;
    return CompareWeights(tree_.Weights(head), head.key_length,
                          BeforeWeights(s), s->before_length) < 0;
  }

  // Writes the line with its line feed, or with --unique drops it where the
  // line written last has its non-empty key.
  void Write(MergeHead& head) {
    if (tree_.Drops(head)) {
      ++result_.dropped;
      return;
    }
    output_->Put(head.line, head.length + 1);
  }

  const Keys& keys_;
  const StreamMergeRequest& request_;
  MergeOutput* output_;
  Source* sources_;
  MergeTree<Keys> tree_;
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
  auto* heads = static_cast<MergeHead*>(BigBlock(count, sizeof(MergeHead)));
  auto* weights = static_cast<unsigned char*>(
      BigBlock(int64_t{2 * count + 1} * kMergeKeyRoom, 1));
  Sources held{sources, 0};
  mode_t first_mode = 0;
  for (int i = 0; i < count; ++i) {
    new (&sources[i]) Source{};
    sources[i].encoding = EncodingStream(request.order.mode == KeyMode::kUtf8);
    sources[i].fd = -1;
    held.count = i + 1;
    heads[i] = MergeHead{};
    heads[i].weights = weights + int64_t{2 * i} * kMergeKeyRoom;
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
  const MergeRoom room{
      heads, count,
      static_cast<int*>(BigBlock(3 * int64_t{count}, sizeof(int))),
      weights + int64_t{2 * count} * kMergeKeyRoom, request.unique};
  MergeOutput output(request.out, static_cast<unsigned char*>(
                                      BigBlock(2 * int64_t{kMaxLineBlock}, 1)));
  MergeResult result = WithRunKeys(request.order, [&](const auto& keys) {
    using Keys = std::decay_t<decltype(keys)>;
    static_assert(Keys::kCheckRoom <= kMergeKeyRoom, "a key's weights");
    Merge<Keys> merge(keys, request, sources, room, &output, step);
    MergeTask<Keys> task;
    task.merge = &merge;
    task.output = &output;
    WorkOnCrew(request.plan->ForMerge(), MergeTask<Keys>::Task, &task, "merge");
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
