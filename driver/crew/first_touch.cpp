// Huge pages handed out to workers in turn, each touched a small page at a
// time, so that the same code touches memory without huge pages as well.
#include "crew/first_touch.h"

#include "crew/workers.h"

namespace {

constexpr uintptr_t kSmallPage = 4096;

struct Touch {
  const TableSpan* spans;
  int count;

  // Worker t takes the huge pages t, t + crew, ... of all the spans in turn.
  static void Job(void* context, int worker, int crew) {
    const auto& job = *static_cast<Touch*>(context);
    long page = 0;
    for (int s = 0; s < job.count; ++s) {
      auto begin = reinterpret_cast<uintptr_t>(job.spans[s].begin);
      const uintptr_t end = begin + job.spans[s].bytes;
      while (begin < end) {
        uintptr_t next = (begin & ~(kHugePage - 1)) + kHugePage;
        if (next > end) next = end;
        if (page++ % crew == worker) TouchRange(begin, next);
        begin = next;
      }
    }
  }

  // Writes a 0 into each small page in [begin, end): a write, not a read,
  // which would map a shared page of zeros and fault again on the write.
  static void TouchRange(uintptr_t begin, uintptr_t end) {
    for (uintptr_t at = begin; at < end;
         at = (at & ~(kSmallPage - 1)) + kSmallPage)
      *reinterpret_cast<volatile unsigned char*>(at) = 0;
  }
};

}  // namespace

void TouchTables(const TableSpan* spans, int count, int workers) {
  Touch job{spans, count};
  RunWorkers(workers, Touch::Job, &job);
}
