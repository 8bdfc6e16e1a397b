// The parts' merges: a tree of the runs by the key of the line each stands
// at, ties to the earlier run, one tree a worker.
#include "runs/bucket_merge.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "crew/memory.h"
#include "crew/workers.h"
#include "order/key_mode.h"
#include "runs/merge_tree.h"

namespace keysort {

namespace {

// One worker's tools: the tree's heads and room, and where each run's slice
// of the part ends.
struct Tools {
  MergeRoom room;
  const unsigned char** ends;
};

template <typename Keys>
class PartMerge {
 public:
  PartMerge(const Keys& keys, const BucketMerge& merge, const Tools& tools)
      : merge_(merge), tree_(keys, tools.room), ends_(tools.ends) {}

  void Merge(int part) {
    const int runs = merge_.runs;
    for (int r = 0; r < runs; ++r) {
      ends_[r] = merge_.text + merge_.starts[(part + 1) * runs + r];
      Take(r, merge_.text + merge_.starts[part * runs + r]);
    }
    out_ = merge_.out + merge_.out_at[part];
    unsigned char* const begin = out_;
    for (int winner = tree_.Build();; winner = tree_.Replay(winner)) {
      MergeHead& top = tree_.head(winner);
      if (!top.live) break;
      Write(top);
      Take(winner, top.line + top.length + 1);
    }
    merge_.used[part] = out_ - begin;
    merge_.dropped[part] = dropped_;
  }

 private:
  // Run r stands at the line at `line`, or at its end where its slice ends
  // there.
  void Take(int r, const unsigned char* line) {
    if (line >= ends_[r]) return tree_.End(r);
    const auto* lf =
        static_cast<const unsigned char*>(memchr(line, '\n', ends_[r] - line));
    tree_.Stand(tree_.head(r), line, static_cast<size_t>(lf - line),
                merge_.text + merge_.text_length + kMergeSlack - line);
  }

  // Writes the line, or with `unique` drops it where the line written last
  // has its non-empty key.
  void Write(MergeHead& head) {
    if (tree_.Drops(head)) {
      ++dropped_;
      return;
    }
    memcpy(out_, head.line, head.length);
    out_ += head.length;
    if (merge_.end == LineEnd::kCrLf) *out_++ = '\r';
    *out_++ = '\n';
  }

  const BucketMerge& merge_;
  MergeTree<Keys> tree_;
  const unsigned char** ends_;
  unsigned char* out_ = nullptr;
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
  const int runs = merge.runs;
  auto* tools = static_cast<Tools*>(BigBlock(workers, sizeof(Tools)));
  for (int w = 0; w < workers; ++w) {
    auto* heads = static_cast<MergeHead*>(BigBlock(runs, sizeof(MergeHead)));
    auto* weights = static_cast<unsigned char*>(
        BigBlock(int64_t{runs + 1} * kMergeKeyRoom, 1));
    for (int r = 0; r < runs; ++r)
      heads[r].weights = weights + int64_t{r} * kMergeKeyRoom;
    tools[w].room =
        MergeRoom{heads, runs,
                  static_cast<int*>(BigBlock(3 * int64_t{runs}, sizeof(int))),
                  weights + int64_t{runs} * kMergeKeyRoom, merge.unique};
    tools[w].ends = static_cast<const unsigned char**>(
        BigBlock(runs, sizeof(const unsigned char*)));
  }
  MergeTask task{&merge, tools};
  WorkOnCrew(workers, MergeTask::Task, &task, "bucket merge");
}

}  // namespace keysort
