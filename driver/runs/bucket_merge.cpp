// The parts' merges: a heap of the runs by the key of the line each stands
// at, ties to the earlier run, one heap a worker.
#include "runs/bucket_merge.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "crew/memory.h"
#include "crew/workers.h"
#include "order/key_mode.h"

namespace keysort {

namespace {

// The line a run stands at in its slice: its bytes and its key's first
// eight weights in one pack, which settles most comparisons; the key's
// length in weights, and all of them, weighed only where the packs tie.
struct Head {
  const unsigned char* line;
  const unsigned char* end;  // of the slice
  size_t length;
  WeightPack first;
  int32_t key_length;
  bool weighed;
  unsigned char* weights;
};

// One worker's tools: a head and a place in the heap for each run, and the
// key last written.
struct Tools {
  Head* heads;
  int* heap;
  unsigned char* last;
};

template <typename Keys>
class PartMerge {
 public:
  PartMerge(const Keys& keys, const BucketMerge& merge, const Tools& tools)
      : keys_(keys), merge_(merge), tools_(tools), last_key_(tools.last) {}

  void Merge(int part) {
    const int runs = merge_.runs;
    for (int r = 0; r < runs; ++r) {
      Head& head = tools_.heads[r];
      head.line = merge_.text + merge_.starts[part * runs + r];
      head.end = merge_.text + merge_.starts[(part + 1) * runs + r];
      if (Weigh(&head)) tools_.heap[size_++] = r;
    }
    for (int i = size_ / 2 - 1; i >= 0; --i) SiftDown(i);
    out_ = merge_.out + merge_.out_at[part];
    unsigned char* const begin = out_;
    while (size_ > 0) {
      Head& top = tools_.heads[tools_.heap[0]];
      Write(top);
      top.line += top.length + 1;
      if (!Weigh(&top)) tools_.heap[0] = tools_.heap[--size_];
      if (size_ > 0) SiftDown(0);
    }
    merge_.used[part] = out_ - begin;
    merge_.dropped[part] = dropped_;
  }

 private:
  // Takes the head's line apart; false at its slice's end.
  bool Weigh(Head* head) const {
    if (head->line >= head->end) return false;
    head->length =
        static_cast<size_t>(static_cast<const unsigned char*>(memchr(
                                head->line, '\n', head->end - head->line)) -
                            head->line);
    const int64_t room =
        merge_.text + merge_.text_length + kMergeSlack - head->line;
    const ScannedKey key =
        keys_.Scan(head->line,
                   static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX)), 0);
    head->first = key.first_pack;
    head->key_length = key.length;
    head->weighed = false;
    return true;
  }

  const unsigned char* Weights(Head* head) const {
    if (!head->weighed) {
      keys_.CheckWeights(head->line, head->key_length, head->weights);
      head->weighed = true;
    }
    return head->weights;
  }

  // How two heads' keys are ordered, as CompareWeights orders them.
  int Compare(Head* x, Head* y) const {
    if (x->first != y->first) return x->first < y->first ? -1 : 1;
    if (SettledByLength(x->key_length, y->key_length))
      return ByLength(x->key_length, y->key_length);
    return CompareWeights(Weights(x), x->key_length, Weights(y), y->key_length);
  }

  // Whether run a's line goes before run b's.
  bool Before(int a, int b) const {
    const int order = Compare(&tools_.heads[a], &tools_.heads[b]);
    return order != 0 ? order < 0 : a < b;
  }

  void SiftDown(int at) {
    int* heap = tools_.heap;
    const int moving = heap[at];
    for (;;) {
      int child = 2 * at + 1;
      if (child >= size_) break;
      if (child + 1 < size_ && Before(heap[child + 1], heap[child])) ++child;
      if (!Before(heap[child], moving)) break;
      heap[at] = heap[child];
      at = child;
    }
    heap[at] = moving;
  }

  // Writes the line, or with `unique` drops it where the line written last
  // has its non-empty key.
  void Write(Head& head) {
    if (merge_.unique && last_key_.Repeats(Weights(&head), head.key_length)) {
      ++dropped_;
      return;
    }
    memcpy(out_, head.line, head.length);
    out_ += head.length;
    if (merge_.end == LineEnd::kCrLf) *out_++ = '\r';
    *out_++ = '\n';
  }

  const Keys& keys_;
  const BucketMerge& merge_;
  Tools tools_;
  int size_ = 0;
  unsigned char* out_ = nullptr;
  LastKey last_key_;
  int64_t dropped_ = 0;
};

struct MergeTask {
  const BucketMerge* merge;
  const Tools* tools;

  static void Task(void* context, int worker, int crew) {
    const auto& task = *static_cast<MergeTask*>(context);
    WithRunKeys(task.merge->order, [&](const auto& keys) {
      using Keys = std::decay_t<decltype(keys)>;
      static_assert(Keys::kCheckRoom <= kMergeKeyRoom, "a key's weights");
      for (int part = worker; part < task.merge->parts; part += crew) {
        PartMerge<Keys> merge(keys, *task.merge, task.tools[worker]);
        merge.Merge(part);
      }
    });
  }
};

}  // namespace

void MergeBucket(const BucketMerge& merge, int workers) {
  workers = std::max(std::min(workers, merge.parts), 1);
  auto* tools = static_cast<Tools*>(BigBlock(workers, sizeof(Tools)));
  for (int w = 0; w < workers; ++w) {
    Head* heads = static_cast<Head*>(BigBlock(merge.runs, sizeof(Head)));
    auto* weights = static_cast<unsigned char*>(
        BigBlock(int64_t{merge.runs + 1} * kMergeKeyRoom, 1));
    for (int r = 0; r < merge.runs; ++r)
      heads[r].weights = weights + int64_t{r} * kMergeKeyRoom;
    tools[w] =
        Tools{heads, static_cast<int*>(BigBlock(merge.runs, sizeof(int))),
              weights + int64_t{merge.runs} * kMergeKeyRoom};
  }
  MergeTask task{&merge, tools};
  WorkOnCrew(workers, MergeTask::Task, &task);
}

}  // namespace keysort
