// The check on a crew: the records cut by the ranges the line count made,
// then checked in chunks of consecutive records. The first disorder is the
// least that any chunk finds, so the answer is the same on any crew; a
// chunk behind one that found a disorder is not looked at.
#ifndef KEYSORT_DRIVER_CREW_CHECK_H_
#define KEYSORT_DRIVER_CREW_CHECK_H_

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "crew/cut.h"
#include "crew/tables.h"
#include "crew/workers.h"
#include "order/order_check.h"
#include "order/text.h"

namespace keysort {

template <typename Keys, bool kUnique, typename Offset>
struct CrewCheck {
  // Chunks a worker takes in turn: a few a worker, so that one slow chunk
  // holds up little.
  static constexpr int kChunksPerWorker = 4;

  TextRecords<Offset>* records;
  const Keys& keys;
  const CrewTables& crew;
  int32_t chunk_records;
  int chunks;
  std::atomic<int> next{0};
  std::atomic<int32_t> first{0};  // the least disorder found yet

  static void Check(void* context, int, int) {
    auto& task = *static_cast<CrewCheck*>(context);
    for (int k; (k = task.next.fetch_add(1, std::memory_order_relaxed)) <
                task.chunks;) {
      const int32_t from = k * task.chunk_records;
      if (from >= task.first.load(std::memory_order_relaxed)) return;
      const auto to = static_cast<int32_t>(std::min<int64_t>(
          task.records->count, int64_t{from} + task.chunk_records));
      const int32_t found =
          FirstDisorderIn<Keys, kUnique>(*task.records, task.keys, from, to);
      if (found == to) continue;
      int32_t least = task.first.load(std::memory_order_relaxed);
      while (found < least && !task.first.compare_exchange_weak(
                                  least, found, std::memory_order_relaxed)) {
      }
    }
  }
};

// Cuts the records of the ranges that CountOnCrew counted and returns the
// first whose key sorts before the one above it (with kUnique, or equals
// it), or records.count, on the crew's threads, one or more.
template <typename Keys, bool kUnique = false, typename Offset>
int32_t CrewFirstDisorder(TextRecords<Offset>* records, const Keys& keys,
                          const CrewTables& crew) {
  using Task = CrewCheck<Keys, kUnique, Offset>;
  // An empty text has no range.
  const int workers = std::max(crew.ranges.count, 1);
  const int wanted_chunks = workers * Task::kChunksPerWorker;
  const auto chunk_records = static_cast<int32_t>(std::max<int64_t>(
      1, (int64_t{records->count} + wanted_chunks - 1) / wanted_chunks));
  Task task{records, keys, crew, chunk_records,
            static_cast<int>((int64_t{records->count} + chunk_records - 1) /
                             chunk_records)};
  task.first.store(records->count, std::memory_order_relaxed);
  CrewCutRanges(records, keys, nullptr, nullptr, crew);
  WorkOnCrew(workers, Task::Check, &task, "check");
  return task.first.load(std::memory_order_relaxed);
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_CHECK_H_
