// The table of phases: one slot a note, taken by an atomic count.
#include "crew/trace.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <ctime>

#include "mylib.h"

namespace keysort {

namespace {

// Keeps timed phases in a fixed table that threads fill without a lock, each note in a slot of its
// own, and prints them as tab-separated lines. StartTrace comes first: it empties the table and
// sets the zero that printed times count from. WriteTrace comes once the noting threads are done,
// since a slot is counted before it is filled.
struct Noted {
  const char* phase;
  int worker;
  int64_t start, end;
};

// Far more than a run takes: a few phases a crew, a few crews a file.
constexpr int64_t kMostNotes = 1 << 16;
Noted g_notes[kMostNotes];
std::atomic<int64_t> g_noted{0};
int64_t g_started = 0;

}  // namespace

bool g_tracing = false;

// Read from the environment once, at the first call; unset and empty both give null.
const char* TraceFile() {
  static const char* const file = [] {
    const char* name = getenv("KEYSORT_TRACE");
    return name && *name ? name : nullptr;
  }();
  return file;
}

void StartTrace() {
  g_noted.store(0, std::memory_order_relaxed);
  g_started = TracePhase::Now();
  g_tracing = true;
}

int64_t TracePhase::Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void TracePhase::Note(const char* phase, int worker, int64_t start,
                      int64_t end) {
  // The count runs on past a full table, so that WriteTrace can tell the loss: 65,540 notes leave
  // 4 dropped.
  const int64_t slot = g_noted.fetch_add(1, std::memory_order_relaxed);
  if (slot < kMostNotes) g_notes[slot] = Noted{phase, worker, start, end};
}

void WriteTrace(FILE* out) {
  const int64_t noted = g_noted.load(std::memory_order_acquire);
  char line[160];
  for (int64_t i = 0; i < std::min(noted, kMostNotes); ++i) {
    const Noted& n = g_notes[i];
    // Nanoseconds since StartTrace, cut to whole microseconds: 2,999 prints as 2.
    const int length = snprintf(
        line, sizeof line, "%d\t%s\t%" PRId64 "\t%" PRId64 "\n", n.worker,
        n.phase, (n.start - g_started) / 1000, (n.end - g_started) / 1000);
    Fwrite(line, 1, static_cast<unsigned long>(length), out);
  }
  if (noted > kMostNotes) {
    const int length = snprintf(line, sizeof line, "dropped\t%" PRId64 "\n",
                                noted - kMostNotes);
    Fwrite(line, 1, static_cast<unsigned long>(length), out);
  }
}

}  // namespace keysort
