// A text past its memory budget: sorted in runs, which are then cut at the
// same keys into buckets that are sorted in turn into the output; or
// checked a chunk at a time. Memory stays within the budget either way.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_RUNS_H_
#define KEYSORT_DRIVER_COMMAND_LINE_RUNS_H_

#include <cstddef>
#include <cstdint>

#include "command_line/job.h"
#include "io/encoding_note.h"

namespace keysort {

// Sorts what ReadText left in job.rest, chunk by chunk, each into a run in
// the temporary folder, and writes the runs' lines in order into the output
// that PrepareOutput made, byte for byte as the text sorted whole would be:
// the byte-order mark first, --unique's first line of each key across every
// run, the line end a file in place keeps. Returns 0.
int SortInRuns(Job& job);

// What a check in chunks found.
struct ChunkedCheck {
  bool in_order = true;
  // The first line out of order, from 1; its text, without its line end,
  // which stays where it is until the job reads on; with --unique the first
  // line with its key where that equals the key above it, else 0.
  int64_t line = 0;
  const char* text = nullptr;
  size_t length = 0;
  int64_t first_of_key = 0;
  // The line end a sort in place keeps, and the note of the text checked.
  LineEnd line_end = LineEnd::kLf;
  EncodingNote note = EncodingNote::kNone;
};

// Checks what ReadText left in job.rest a chunk at a time, each chunk
// starting with the line that ended the one before, up to the first line
// out of order, each chunk within `budget`.
ChunkedCheck CheckInChunks(Job& job, const MemoryBudget& budget);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_RUNS_H_
