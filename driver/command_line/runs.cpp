// Runs: each chunk sorted with the whole crew and written as a run to the
// store; then the runs cut into buckets that fit the budget, each read
// back, its slices of the runs merged, and written in turn to the output.
#include "command_line/runs.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "crew/memory.h"
#include "crew/workers.h"
#include "io/bucket_merge.h"
#include "io/buckets.h"
#include "io/chunks.h"
#include "io/failure.h"
#include "io/messages.h"
#include "io/run_store.h"
#include "io/sorted_writer.h"
#include "order/line_scan.h"
#include "sort/duplicates.h"

namespace keysort {

namespace {

// The part of the budget the runs' index may take.
constexpr int64_t kIndexShare = 16;

// The least bytes a part of a bucket takes of each run, on average.
constexpr int64_t kMinSlice = 64 << 10;

// Blocks of this many bytes or more are mapped apart.
constexpr int kMapThreshold = 1 << 20;

// The longest line a chunk holds: as long as a chunk may be, or half of
// what the process can have where that is less, but as long as the least
// budget.
int64_t LongestLine(const Job& job) {
  return std::max(std::min(kMaxChunk, job.settings.budget.limit / 2),
                  kMinMemory);
}

// The memory the runs take: what --memory gave, or half of what the
// process can have, leaving room for the rest of the machine's work.
MemoryBudget RunsBudget(const MemoryBudget& budget) {
  MemoryBudget runs = budget;
  if (!budget.asked) runs.bytes = std::max(budget.bytes / 2, kMinMemory);
  return runs;
}

// The budget of each chunk and each bucket: the runs', but the index's
// part.
MemoryBudget TextBudget(const MemoryBudget& budget) {
  MemoryBudget text = RunsBudget(budget);
  text.bytes -= text.bytes / kIndexShare;
  return text;
}

// What the first chunk tells of the whole text.
struct TextStart {
  unsigned char prefix[kByteOrderMarkLength];
  int32_t prefix_length = 0;
  LineEnd line_end = LineEnd::kLf;
};

void NoteStart(const Sorting& sorting, TextStart* start) {
  start->prefix_length = sorting.shape.prefix_length;
  if (start->prefix_length > 0)
    memcpy(start->prefix, sorting.shape.prefix, start->prefix_length);
  start->line_end = KeptLineEnd(sorting);
}

// Sorts the chunk and writes it to the store as a run, its lines each
// ending in a line feed and without the prefix, which the output takes
// once. Returns the lines --unique dropped.
int64_t WriteChunkAsRun(Job& job, const Chunk& chunk, RunStore* store,
                        TextStart* start, EncodingNotes* notes) {
  job.step.Doing(kCannotSort, job.input.name);
  Sorting sorting;
  OrderAsTheJob(job, &sorting);
  sorting.request.starts_text = chunk.first;
  sorting.request.final_line_ends = FinalLineEnds(job) || !chunk.last;
  SortText(&sorting, job.settings.plan, job.settings.mode, chunk.data,
           chunk.length, BigBlock);
  const int64_t dropped = job.settings.unique ? DropDuplicateKeys(&sorting) : 0;
  if (chunk.first) NoteStart(sorting, start);
  notes->Add(sorting.records.data, sorting.records.length);
  sorting.shape.prefix_length = 0;
  job.step.Doing(kCannotWriteTemporaryFile, job.settings.temporary_folder);
  store->AppendRun(sorting);
  TakeWorkersSignals();
  return dropped;
}

// A bucket: each run's bytes [from[r], to[r]) of the file, read into one
// block, cut again into a part for each thread at the index's lines
// order[first, end), and merged part by part into the output. Returns the
// lines --unique dropped.
class Bucket {
 public:
  Bucket(Job& job, const RunStore& store, const int64_t* order)
      : job_(job), store_(store), order_(order) {}

  int64_t Write(const int64_t* from, const int64_t* to, int64_t first,
                int64_t end) {
    const int runs = store_.runs();
    int64_t length = 0;
    for (int r = 0; r < runs; ++r) length += to[r] - from[r];
    if (length == 0) return 0;
    Read(from, to, length);
    const int64_t parts = CutIntoParts(from, to, first, end, length);
    const LineEnd line_end = job_.block.line_end();
    // Each part's room: its bytes, and a carriage return a line for CR LF.
    auto* out_at = static_cast<int64_t*>(BigBlock(parts + 1, sizeof(int64_t)));
    out_at[0] = 0;
    for (int64_t p = 0; p < parts; ++p) {
      int64_t room = 0;
      for (int r = 0; r < runs; ++r) {
        const int64_t begin = starts_[p * runs + r];
        const int64_t stop = starts_[(p + 1) * runs + r];
        room += stop - begin;
        if (line_end == LineEnd::kCrLf)
          room += CountLineFeeds(text_ + begin, stop - begin);
      }
      out_at[p + 1] = out_at[p] + room;
    }
    auto* out = static_cast<unsigned char*>(BigBlock(out_at[parts], 1));
    auto* used = static_cast<int64_t*>(BigBlock(parts, sizeof(int64_t)));
    auto* dropped = static_cast<int64_t*>(BigBlock(parts, sizeof(int64_t)));
    job_.step.Doing(kCannotSort, job_.input.name);
    MergeBucket(
        BucketMerge{RunOrder{job_.settings.mode, job_.settings.collation},
                    text_, length, runs, static_cast<int>(parts), starts_,
                    line_end, job_.settings.unique, out, out_at, used, dropped},
        job_.settings.plan.Most());
    TakeWorkersSignals();
    job_.step.Doing(kWriteFailed,
                    job_.in_place ? job_.input.name : job_.out.name);
    int64_t gone = 0;
    for (int64_t p = 0; p < parts; ++p) {
      job_.block.WriteThrough(out + out_at[p], used[p]);
      gone += dropped[p];
    }
    return gone;
  }

 private:
  // Reads the runs' slices into one block, each run's after the one before.
  void Read(const int64_t* from, const int64_t* to, int64_t length) {
    job_.step.Doing(kCannotReadTemporaryFile, job_.settings.temporary_folder);
    text_ = static_cast<unsigned char*>(BigBlock(length + kMergeSlack, 1));
    // As for a file read whole: the kernel clears each page as it is first
    // written, which a crew does far faster than the read's one thread.
    const int crew =
        job_.settings.plan.ForFaultIn(length / static_cast<int64_t>(kHugePage));
    if (crew > 0) {
      const TableSpan span{text_, static_cast<size_t>(length)};
      TouchTables(&span, 1, crew);
    }
    const int runs = store_.runs();
    at_ = static_cast<int64_t*>(BigBlock(runs, sizeof(int64_t)));
    int64_t at = 0;
    for (int r = 0; r < runs; ++r) {
      at_[r] = at;
      store_.Read(from[r], to[r], text_ + at);
      at += to[r] - from[r];
    }
  }

  // Cuts the bucket into parts of about the same bytes, one a thread, at
  // the index's lines within it, but none whose slices average less than
  // kMinSlice bytes, which cost more to find than to merge; fills starts_
  // and returns how many.
  int64_t CutIntoParts(const int64_t* from, const int64_t* to, int64_t first,
                       int64_t end, int64_t length) {
    const int runs = store_.runs();
    const int64_t threads =
        std::max<int64_t>(std::min<int64_t>(job_.settings.plan.Most(),
                                            length / (runs * kMinSlice)),
                          1);
    auto* cuts = static_cast<RunCut*>(
        BigBlock(std::max<int64_t>(end - first, 1), sizeof(RunCut)));
    const PartSize part{1, 0, 0, std::max<int64_t>(length / threads, 1)};
    const int64_t cut_count = ChooseCuts(store_, order_, first, end, part,
                                         job_.settings.unique, cuts);
    starts_ = static_cast<int64_t*>(
        BigBlock((cut_count + 2) * runs, sizeof(int64_t)));
    for (int r = 0; r < runs; ++r) {
      starts_[r] = at_[r];
      starts_[(cut_count + 1) * runs + r] = at_[r] + to[r] - from[r];
      for (int64_t c = 0; c < cut_count; ++c)
        starts_[(c + 1) * runs + r] =
            at_[r] + CutInRun(store_, cuts[c], r) - from[r];
    }
    return cut_count + 1;
  }

  Job& job_;
  const RunStore& store_;
  const int64_t* order_;
  unsigned char* text_ = nullptr;
  int64_t* at_ = nullptr;
  int64_t* starts_ = nullptr;
};

// The size a bucket may have: its text and the merge's output, a carriage
// return a line, the heads and the fixed bytes within the budget.
PartSize BucketSize(const Job& job, const RunStore& store) {
  const MemoryBudget budget = TextBudget(job.settings.budget);
  return PartSize{2, 1,
                  kFixedBytes + int64_t{store.runs()} *
                                    job.settings.plan.Most() *
                                    (kMergeKeyRoom + 64),
                  budget.bytes};
}

// Writes the runs' lines in order to the output, behind the text's prefix,
// a bucket at a time. Returns the lines --unique dropped.
int64_t WriteBuckets(Job& job, const RunStore& store, const TextStart& start) {
  job.step.Doing(kCannotSort, job.input.name);
  const int64_t samples = store.sample_count();
  auto* order = static_cast<int64_t*>(BigBlock(samples, sizeof(int64_t)));
  SortSamples(store, order);
  auto* cuts = static_cast<RunCut*>(BigBlock(samples, sizeof(RunCut)));
  const int64_t cut_count =
      ChooseCuts(store, order, 0, samples, BucketSize(job, store),
                 job.settings.unique, cuts);
  const int runs = store.runs();
  auto* from = static_cast<int64_t*>(BigBlock(runs, sizeof(int64_t)));
  auto* to = static_cast<int64_t*>(BigBlock(runs, sizeof(int64_t)));
  for (int r = 0; r < runs; ++r) from[r] = store.RunBegin(r);
  job.step.Doing(kWriteFailed, job.in_place ? job.input.name : job.out.name);
  job.block.Put(start.prefix, start.prefix_length);
  job.block.EndLinesWith(job.in_place ? start.line_end : LineEnd::kLf);
  job.block.Flush();
  int64_t dropped = 0;
  for (int64_t c = 0; c <= cut_count; ++c) {
    job.step.Doing(kCannotReadTemporaryFile, job.settings.temporary_folder);
    for (int r = 0; r < runs; ++r)
      to[r] = c < cut_count ? CutInRun(store, cuts[c], r) : store.RunEnd(r);
    const BigBlockMark mark = MarkBigBlocks();
    Bucket bucket(job, store, order);
    dropped += bucket.Write(from, to, c > 0 ? cuts[c - 1].sample : 0,
                            c < cut_count ? cuts[c].sample : samples);
    ReleaseBigBlocksAfter(mark);
    std::copy(to, to + runs, from);
  }
  return dropped;
}

// Chunk after chunk takes and frees blocks of the same few sizes: a fixed
// threshold keeps each one mapped on its own, so that its pages go back
// when it is freed instead of staying in the heap.
void MapBlocksApart() { mallopt(M_MMAP_THRESHOLD, kMapThreshold); }

}  // namespace

int SortInRuns(Job& job) {
  MapBlocksApart();
  job.step.Doing(kCannotReadInput, job.input.name);
  const MemoryBudget budget = TextBudget(job.settings.budget);
  ChunkReader reader(&job.input, job.rest.get(), budget, job.lines_read,
                     LongestLine(job));
  job.step.Doing(kCannotCreateTemporaryFile, job.settings.temporary_folder);
  RunStore store(job.settings.temporary_folder,
                 RunOrder{job.settings.mode, job.settings.collation},
                 RunsBudget(job.settings.budget).bytes / kIndexShare);
  TextStart start;
  EncodingNotes notes(Utf8(job));
  int64_t dropped = 0;
  for (bool last = false; !last;) {
    job.step.Doing(kCannotReadInput, job.input.name);
    const Chunk chunk = reader.Next();
    last = chunk.last;
    const BigBlockMark mark = MarkBigBlocks();
    dropped += WriteChunkAsRun(job, chunk, &store, &start, &notes);
    ReleaseBigBlocksAfter(mark);
  }
  job.rest.reset();
  ReleaseInput(&job.input);
  // Refused before a line is written, where the encoding is strict.
  if (job.settings.strict_encoding) SayEncoding(job, notes.Note());
  dropped += WriteBuckets(job, store, start);
  if (job.settings.unique) ReportDropped(job.input.name, dropped, Utf8(job));
  if (!job.settings.strict_encoding) SayEncoding(job, notes.Note());
  PutOutputInPlace(job);
  return 0;
}

ChunkedCheck CheckInChunks(Job& job, const MemoryBudget& budget) {
  MapBlocksApart();
  job.step.Doing(kCannotReadInput, job.input.name);
  ChunkReader reader(&job.input, job.rest.get(), RunsBudget(budget),
                     job.lines_read, LongestLine(job));
  ChunkedCheck found;
  EncodingNotes notes(Utf8(job));
  // Lines of the text before each chunk's first, and the bytes of the line
  // that ended the chunk before, which the next one starts with.
  int64_t before = 0, carried_from = 0, carried = 0;
  for (bool last = false; !last;) {
    job.step.Doing(kCannotReadInput, job.input.name);
    const Chunk chunk = reader.Next(carried_from, carried);
    last = chunk.last;
    job.step.Doing(kCannotSort, job.input.name);
    const BigBlockMark mark = MarkBigBlocks();
    Sorting checked;
    OrderAsTheJob(job, &checked);
    checked.request.starts_text = chunk.first;
    const int32_t r = CheckText(&checked, job.settings.plan, job.settings.mode,
                                chunk.data, chunk.length, BigBlock);
    const int32_t count = checked.records.count;
    if (chunk.first) found.line_end = KeptLineEnd(checked);
    notes.Add(checked.records.data, checked.records.length);
    if (r < count) {
      found.in_order = false;
      found.line = before + r + 1;
      found.text = LineText(checked, r);
      found.length = LineLength(checked, r);
      const int32_t first =
          job.settings.unique ? DuplicatedRecord(checked, r) : -1;
      found.first_of_key = first >= 0 ? before + first + 1 : 0;
      last = true;
    } else if (count > 0) {
      before += count - 1;
      carried_from =
          checked.records.data - chunk.data + checked.Start(count - 1);
      carried = checked.records.length + 1 - checked.Start(count - 1);
    }
    ReleaseBigBlocksAfter(mark);
  }
  found.note = notes.Note();
  return found;
}

}  // namespace keysort
