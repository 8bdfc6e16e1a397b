// Runs: each chunk sorted with the whole crew and written as a run to the
// store; then the runs cut into buckets that fit the budget, each read
// back, its slices of the runs merged, and written in turn to the output.
#include "runs/runs.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "crew/memory.h"
#include "crew/workers.h"
#include "io/failure.h"
#include "io/messages.h"
#include "io/sorted_writer.h"
#include "order/line_scan.h"
#include "runs/bucket_merge.h"
#include "runs/buckets.h"
#include "runs/chunks.h"
#include "runs/run_store.h"
#include "sort/duplicates.h"

namespace keysort {

namespace {

// Blocks of this many bytes or more are mapped apart in runs.
constexpr int kMapThreshold = 1 << 20;

// The longest line a chunk holds: as long as a chunk may be, or half of
// what the process can have where that is less, but as long as the least
// budget.
int64_t LongestLine(const Settings& settings) {
  return std::max(std::min(kMaxChunk, settings.budget.limit / 2), kMinMemory);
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
int64_t WriteChunkAsRun(const PastMemory& text, const Chunk& chunk,
                        RunStore* store, TextStart* start,
                        EncodingNotes* notes) {
  text.step->Doing(kCannotSort, text.input->name);
  Sorting sorting;
  OrderAs(*text.settings, &sorting);
  sorting.request.starts_text = chunk.first;
  sorting.request.final_line_ends = text.final_line_ends || !chunk.last;
  SortText(&sorting, text.settings->plan, text.settings->mode, chunk.data,
           chunk.length, BigBlock);
  const int64_t dropped =
      text.settings->unique ? DropDuplicateKeys(&sorting) : 0;
  if (chunk.first) NoteStart(sorting, start);
  notes->Add(sorting.records.data, sorting.records.length);
  sorting.shape.prefix_length = 0;
  text.step->Doing(kCannotWriteTemporaryFile, text.settings->temporary_folder);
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
  Bucket(const PastMemory& past, const RunStore& store, const int64_t* order)
      : past_(past), store_(store), order_(order) {}

  int64_t Write(const int64_t* from, const int64_t* to, int64_t first,
                int64_t end) {
    const int runs = store_.runs();
    int64_t length = 0;
    for (int r = 0; r < runs; ++r) length += to[r] - from[r];
    if (length == 0) return 0;
    Read(from, to, length);
    const int64_t parts = CutIntoParts(from, to, first, end, length);
    const LineEnd line_end = past_.block->line_end();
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
    past_.step->Doing(kCannotSort, past_.input->name);
    MergeBucket(
        BucketMerge{RunOrder{past_.settings->mode, past_.settings->collation},
                    text_, length, runs, static_cast<int>(parts), starts_,
                    line_end, past_.settings->unique, out, out_at, used,
                    dropped},
        past_.settings->plan.Most());
    TakeWorkersSignals();
    past_.step->Doing(kWriteFailed,
                      past_.in_place ? past_.input->name : past_.output_name);
    int64_t gone = 0;
    for (int64_t p = 0; p < parts; ++p) {
      past_.block->WriteThrough(out + out_at[p], used[p]);
      gone += dropped[p];
    }
    return gone;
  }

 private:
  // Reads the runs' slices into one block, each run's after the one before.
  void Read(const int64_t* from, const int64_t* to, int64_t length) {
    past_.step->Doing(kCannotReadTemporaryFile,
                      past_.settings->temporary_folder);
    text_ = static_cast<unsigned char*>(BigBlock(length + kMergeSlack, 1));
    // As for a file read whole: the kernel clears each page as it is first
    // written, which a crew does far faster than the read's one thread.
    const int crew = past_.settings->plan.ForFaultIn(
        length / static_cast<int64_t>(kHugePage));
    if (crew > 0) {
      const TableSpan span{text_, static_cast<size_t>(length)};
      TouchTables(&span, 1, crew, "fault-in");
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
  // kMinSlice bytes (ThreadPlan::ForBucket); fills starts_ and returns how
  // many.
  int64_t CutIntoParts(const int64_t* from, const int64_t* to, int64_t first,
                       int64_t end, int64_t length) {
    const int runs = store_.runs();
    const int threads = past_.settings->plan.ForBucket(length, runs);
    auto* cuts = static_cast<RunCut*>(
        BigBlock(std::max<int64_t>(end - first, 1), sizeof(RunCut)));
    const PartSize part = PartOfBucket(length, threads);
    const int64_t cut_count = ChooseCuts(store_, order_, first, end, part,
                                         past_.settings->unique, cuts);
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

  const PastMemory& past_;
  const RunStore& store_;
  const int64_t* order_;
  unsigned char* text_ = nullptr;
  int64_t* at_ = nullptr;
  int64_t* starts_ = nullptr;
};

// Writes the runs' lines in order to the output, behind the text's prefix,
// a bucket at a time. Returns the lines --unique dropped.
int64_t WriteBuckets(const PastMemory& text, const RunStore& store,
                     const TextStart& start) {
  text.step->Doing(kCannotSort, text.input->name);
  const int64_t samples = store.sample_count();
  auto* order = static_cast<int64_t*>(BigBlock(samples, sizeof(int64_t)));
  SortSamples(store, order);
  auto* cuts = static_cast<RunCut*>(BigBlock(samples, sizeof(RunCut)));
  const int64_t cut_count =
      ChooseCuts(store, order, 0, samples,
                 BucketSize(text.settings->budget, store.runs(),
                            text.settings->plan.Most()),
                 text.settings->unique, cuts);
  const int runs = store.runs();
  auto* from = static_cast<int64_t*>(BigBlock(runs, sizeof(int64_t)));
  auto* to = static_cast<int64_t*>(BigBlock(runs, sizeof(int64_t)));
  for (int r = 0; r < runs; ++r) from[r] = store.RunBegin(r);
  text.step->Doing(kWriteFailed,
                   text.in_place ? text.input->name : text.output_name);
  text.block->Put(start.prefix, start.prefix_length);
  text.block->EndLinesWith(text.in_place ? start.line_end : LineEnd::kLf);
  text.block->Flush();
  int64_t dropped = 0;
  for (int64_t c = 0; c <= cut_count; ++c) {
    text.step->Doing(kCannotReadTemporaryFile, text.settings->temporary_folder);
    for (int r = 0; r < runs; ++r)
      to[r] = c < cut_count ? CutInRun(store, cuts[c], r) : store.RunEnd(r);
    const BigBlockMark mark = MarkBigBlocks();
    Bucket bucket(text, store, order);
    dropped += bucket.Write(from, to, c > 0 ? cuts[c - 1].sample : 0,
                            c < cut_count ? cuts[c].sample : samples);
    ReleaseBigBlocksAfter(mark);
    std::copy(to, to + runs, from);
  }
  return dropped;
}

// While it lives, blocks of kMapThreshold bytes or more are mapped apart:
// chunk after chunk takes and frees blocks of the same few sizes, and a
// fixed threshold keeps each one mapped on its own, so that its pages go
// back when it is freed instead of staying in the heap. The allocator's
// threshold starts at 128 KiB and, once set, no longer moves by itself: that
// start is what the rest of the process gets back.
class BlocksMappedApart {
 public:
  BlocksMappedApart() { mallopt(M_MMAP_THRESHOLD, kMapThreshold); }
  ~BlocksMappedApart() { mallopt(M_MMAP_THRESHOLD, kDefaultMapThreshold); }
  BlocksMappedApart(const BlocksMappedApart&) = delete;
  void operator=(const BlocksMappedApart&) = delete;

 private:
  static constexpr int kDefaultMapThreshold = 128 << 10;
};

}  // namespace

RunsSorted SortInRuns(const PastMemory& text,
                      const std::function<void(EncodingNote)>& stored) {
  const BlocksMappedApart mapped;
  text.step->Doing(kCannotReadInput, text.input->name);
  const MemoryBudget budget = ChunkBudget(text.settings->budget);
  ChunkReader reader(text.input, text.rest, budget, text.lines_read,
                     LongestLine(*text.settings));
  text.step->Doing(kCannotCreateTemporaryFile, text.settings->temporary_folder);
  RunStore store(text.settings->temporary_folder,
                 RunOrder{text.settings->mode, text.settings->collation},
                 IndexBytes(text.settings->budget));
  TextStart start;
  EncodingNotes notes(Utf8(*text.settings));
  RunsSorted sorted;
  for (bool last = false; !last;) {
    text.step->Doing(kCannotReadInput, text.input->name);
    const Chunk chunk = reader.Next();
    last = chunk.last;
    const BigBlockMark mark = MarkBigBlocks();
    sorted.dropped += WriteChunkAsRun(text, chunk, &store, &start, &notes);
    ReleaseBigBlocksAfter(mark);
  }
  sorted.note = notes.Note();
  stored(sorted.note);
  sorted.dropped += WriteBuckets(text, store, start);
  return sorted;
}

ChunkedCheck CheckInChunks(const PastMemory& text, const MemoryBudget& budget) {
  const BlocksMappedApart mapped;
  text.step->Doing(kCannotReadInput, text.input->name);
  ChunkReader reader(text.input, text.rest, RunsBudget(budget), text.lines_read,
                     LongestLine(*text.settings));
  ChunkedCheck found;
  EncodingNotes notes(Utf8(*text.settings));
  // Lines of the text before each chunk's first, and the bytes of the line
  // that ended the chunk before, which the next one starts with.
  int64_t before = 0, carried_from = 0, carried = 0;
  for (bool last = false; !last;) {
    text.step->Doing(kCannotReadInput, text.input->name);
    const Chunk chunk = reader.Next(carried_from, carried);
    last = chunk.last;
    text.step->Doing(kCannotSort, text.input->name);
    const BigBlockMark mark = MarkBigBlocks();
    Sorting checked;
    OrderAs(*text.settings, &checked);
    checked.request.starts_text = chunk.first;
    const int32_t r =
        CheckText(&checked, text.settings->plan, text.settings->mode,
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
          text.settings->unique ? DuplicatedRecord(checked, r) : -1;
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
