// A timeline of the work, for the bench: with KEYSORT_TRACE=FILE in the
// environment, each worker notes when each phase of its work starts and
// ends (the read, the count, the cut, the first split, the part sorts, the
// write, the check's passes), in a table of fixed size that the process
// holds from its start, so that a note allocates nothing and the passes
// stay as they are; the tool writes the table to FILE once its work is
// done. Off, a phase costs the test of one flag.
#ifndef KEYSORT_DRIVER_CREW_TRACE_H_
#define KEYSORT_DRIVER_CREW_TRACE_H_

#include <cstdint>
#include <cstdio>

namespace keysort {

// Whether phases are noted: from StartTrace on, where it found the file.
extern bool g_tracing;

// The file KEYSORT_TRACE names, or null where it names none; read once.
const char* TraceFile();

// Notes phases from now on, in a table emptied of what it held.
void StartTrace();

// Notes that `phase` (a text that lives as long as the process) ran on
// `worker` from its birth to its end.
class TracePhase {
 public:
  explicit TracePhase(const char* phase, int worker = 0)
      : phase_(phase), worker_(worker), start_(g_tracing ? Now() : 0) {}
  ~TracePhase() {
    if (g_tracing) Note(phase_, worker_, start_, Now());
  }
  TracePhase(const TracePhase&) = delete;
  void operator=(const TracePhase&) = delete;

  // Nanoseconds of the monotonic clock.
  static int64_t Now();

 private:
  static void Note(const char* phase, int worker, int64_t start, int64_t end);

  const char* phase_;
  int worker_;
  int64_t start_;
};

// Writes the phases noted, one line each, "WORKER\tPHASE\tSTART\tEND" in
// microseconds from StartTrace, and a last line "dropped\tN" where the
// table was full. Raises what Fwrite raises.
void WriteTrace(FILE* out);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_TRACE_H_
