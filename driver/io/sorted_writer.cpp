// The write on a crew of one or more. The output is cut into chunks of
// consecutive records, each about a slot's worth; gatherers take the chunks
// in turn, each into its slot, and the calling thread writes them out in
// order, freeing the slot for the chunk kSlots later, or gathers each itself
// where it has no gatherer. The chunks are the same on any crew, and what a
// slot cannot hold the writing thread writes itself, so the bytes are the
// same on any number of threads.
#include "io/sorted_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <type_traits>

#include "crew/workers.h"
#include "order/gather.h"

namespace keysort {

namespace {

// Marks the lines order[from, to) that `marks` asks for, each at its offset
// from `base`, the offset of order[from]'s line; returns the bytes of the
// lines, as `end` ends them.
template <typename Offset>
int64_t MarkLines(const TextRecords<Offset>& records, const int32_t* order,
                  int32_t from, int32_t to, LineEnd end, int64_t base,
                  LineMarks* marks) {
  const int64_t wider = end == LineEnd::kCrLf ? 1 : 0;
  int64_t offset = base;
  int32_t p = from;
  for (int32_t next = (from + marks->every - 1) / marks->every * marks->every;
       next < to; next += marks->every) {
    for (; p < next; ++p)
      offset += records.LineEnd(order[p]) - records.start[order[p]] + wider;
    marks->offsets[next / marks->every] = offset;
  }
  for (; p < to; ++p)
    offset += records.LineEnd(order[p]) - records.start[order[p]] + wider;
  return offset - base;
}

// Blocks in flight at most, whatever the number of threads.
constexpr int kSlots = 8;
// Below this the output is a few lines, which one thread gathers at once.
constexpr size_t kMinBlock = 64;

template <typename Offset>
class CrewWrite {
 public:
  CrewWrite(LineBlock* writer, const Sorting& sorting,
            const TextRecords<Offset>& records, size_t slot_size,
            LineMarks* marks)
      : writer_(writer),
        marks_(marks),
        records_(records),
        lines_(sorting.lines),
        order_(sorting.tables.order),
        room_(reinterpret_cast<char*>(sorting.tables.packs)),
        slot_size_(slot_size) {
    // Chunks fill about seven eighths of a slot, on average lines.
    const int64_t bytes = records_.length + 1 +
                          (writer->line_end() == LineEnd::kCrLf ? lines_ : 0);
    chunk_records_ = static_cast<int32_t>(std::max<int64_t>(
        1, static_cast<int64_t>(slot_size_ / 8 * 7) * lines_ / bytes));
    chunks_ = static_cast<int>((lines_ + int64_t{chunk_records_} - 1) /
                               chunk_records_);
    std::fill(held_, held_ + kSlots, -1);
  }

  int Chunks() const { return chunks_; }

  static void Task(void* context, int worker, int crew) {
    auto& task = *static_cast<CrewWrite*>(context);
    if (worker > 0)
      task.Gather();
    else
      task.Write(crew == 1);
  }

  // What the writing thread raised, raised again on the calling thread once
  // the crew is done.
  void RaiseFailure() {
    if (!failure_) return;
    errno = failure_errno_;
    std::rethrow_exception(failure_);
  }

 private:
  int32_t ChunkBegin(int k) const { return k * chunk_records_; }
  int32_t ChunkEnd(int k) const {
    return static_cast<int32_t>(
        std::min<int64_t>(lines_, (k + int64_t{1}) * chunk_records_));
  }
  char* Slot(int k) const { return room_ + k % kSlots * slot_size_; }

  // Takes the next chunk while any is left and gathers it into its slot once
  // the chunk before it there is written.
  void Gather() {
    for (int k;
         (k = next_.fetch_add(1, std::memory_order_relaxed)) < chunks_;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || written_ > k - kSlots; });
        if (stopped_) return;
      }
      GatherChunk(k);
    }
  }

  // Gathers chunk k into its slot, which is free, and says so; with marks,
  // marks its lines from the chunk's start, which the writer moves on.
  void GatherChunk(int k) {
    size_t filled = 0;
    const int32_t end =
        GatherLinesEnding(writer_->line_end(), records_, order_, ChunkBegin(k),
                          ChunkEnd(k), Slot(k), slot_size_, &filled);
    const int64_t bytes =
        marks_ ? MarkLines(records_, order_, ChunkBegin(k), ChunkEnd(k),
                           writer_->line_end(), 0, marks_)
               : 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_[k % kSlots] = k;
      filled_[k % kSlots] = filled;
      gathered_end_[k % kSlots] = end;
      bytes_[k % kSlots] = bytes;
    }
    changed_.notify_all();
  }

  // Moves chunk k's marks from its start to where it lies in the output.
  void PlaceMarks(int k, int64_t base) {
    if (!marks_ || base == 0) return;
    const int32_t every = marks_->every;
    for (int32_t next = (ChunkBegin(k) + every - 1) / every * every;
         next < ChunkEnd(k); next += every)
      marks_->offsets[next / every] += base;
  }

  // Writes the chunks out in order, gathering each first where no thread
  // gathers; the lines a slot could not hold go behind it through the
  // writer.
  void Write(bool alone) {
    try {
      for (int k = 0; k < chunks_; ++k) {
        if (alone) GatherChunk(k);
        size_t filled;
        int32_t end;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return held_[k % kSlots] == k; });
          filled = filled_[k % kSlots];
          end = gathered_end_[k % kSlots];
          PlaceMarks(k, base_);
          base_ += bytes_[k % kSlots];
        }
        writer_->WriteThrough(Slot(k), filled);
        if (end < ChunkEnd(k)) {
          writer_->PutLines(records_, order_, end, ChunkEnd(k));
          writer_->Flush();
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          written_ = k + 1;
        }
        changed_.notify_all();
      }
    } catch (...) {
      failure_errno_ = errno;
      failure_ = std::current_exception();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
      }
      changed_.notify_all();
    }
  }

  LineBlock* const writer_;
  LineMarks* const marks_;
  const TextRecords<Offset> records_;
  const int32_t lines_;
  const int32_t* const order_;
  char* const room_;
  const size_t slot_size_;
  int32_t chunk_records_;
  int chunks_;

  std::atomic<int> next_{0};  // the next chunk to gather
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under the mutex: chunks written out, and for each slot the chunk it
  // holds, its bytes and the first record it could not hold.
  int written_ = 0;
  bool stopped_ = false;
  int held_[kSlots];
  size_t filled_[kSlots] = {};
  int32_t gathered_end_[kSlots] = {};
  int64_t bytes_[kSlots] = {};  // each slot's chunk's bytes, with marks
  int64_t base_ = 0;            // the writer's: where the next chunk lies

  std::exception_ptr failure_;
  int failure_errno_ = 0;
};

// The size of each slot in the packs table, or 0 where it is too small to
// pay.
size_t SlotSize(const Sorting& sorting) {
  if (!sorting.tables.packs) return 0;
  const size_t room = size_t{sizeof(WeightPack)} *
                      static_cast<size_t>(sorting.crew.scratch_size);
  const size_t size = std::min(kMaxLineBlock, room / kSlots);
  return size < kMinBlock ? 0 : size;
}

}  // namespace

LineEnd KeptLineEnd(const Sorting& sorting) {
  return sorting.shape.first_line_crlf ? LineEnd::kCrLf : LineEnd::kLf;
}

void WriteSorted(LineBlock* writer, const Sorting& sorting, LineMarks* marks) {
  if (sorting.shape.prefix_length > 0)
    writer->Put(sorting.shape.prefix, sorting.shape.prefix_length);
  const size_t slot_size = SlotSize(sorting);
  sorting.WithRecords([&](const auto& records) {
    if (slot_size == 0) {
      if (marks)
        MarkLines(records, sorting.tables.order, 0, sorting.lines,
                  writer->line_end(), 0, marks);
      writer->PutLines(records, sorting.tables.order, 0, sorting.lines);
      writer->Flush();
      return;
    }
    writer->Flush();
    using Write = CrewWrite<std::remove_pointer_t<decltype(records.start)>>;
    Write task(writer, sorting, records, slot_size, marks);
    const int crew =
        sorting.plan->ForWrite(sorting.crew.workers, kSlots, task.Chunks());
    WorkOnCrew(crew, Write::Task, &task, "write");
    task.RaiseFailure();
  });
}

}  // namespace keysort
