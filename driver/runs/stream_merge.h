// Inputs each in order, merged as they are read: a window of each input
// that holds its next line, a tournament of the inputs by that line's key,
// ties to the earlier input, so that the merge is stable. Memory stays flat but
// for a line longer than a window, which grows it.
#ifndef KEYSORT_DRIVER_RUNS_STREAM_MERGE_H_
#define KEYSORT_DRIVER_RUNS_STREAM_MERGE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "crew/plan.h"
#include "io/failure.h"
#include "io/line_writer.h"
#include "runs/run_store.h"

namespace keysort {

// What a merge takes: the inputs ("-" for standard input), their key
// order, whether it keeps only the first line of each non-empty key, and
// the block the lines go to. Each input's lines read as a check reads
// them: carriage returns dropped, a final line feed ending the last line,
// and with --utf8 a byte-order mark at its first byte set aside; the first
// input's goes first to the output.
struct StreamMergeRequest {
  char* const* paths;
  int count;
  RunOrder order;
  bool unique;
  LineBlock* out;
  const char* out_name;    // for a failed write's message
  const ThreadPlan* plan;  // a thread writes apart where it gives two
  // An input in the other mode's encoding fails the merge: with --utf8 at
  // its first window that holds what UTF-8 forbids, in the 8-bit mode at
  // its end.
  bool strict_encoding = false;
};

// The first line found out of order: its input, its number there from 1,
// and its text without its line end, valid until the merge's blocks go.
struct MergeDisorder {
  const char* name = nullptr;
  int64_t line = 0;
  const char* text = nullptr;
  size_t length = 0;
};

// What a merge did: the lines --unique dropped, and where it stopped for a
// line out of order (`disorder.name` null where none was); and the first
// input's permission bits, which a new output takes.
struct MergeResult {
  int64_t dropped = 0;
  MergeDisorder disorder;
  mode_t first_mode = 0;
};

// Opens every input first, then merges. What is gathered is written out
// before each read that may wait, so that the output follows a stream as
// it comes. Names its steps in `step`; raises Refusal for an input that
// cannot be opened or read, and what the writes raise.
MergeResult MergeStreams(const StreamMergeRequest& request, Step* step);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_RUNS_STREAM_MERGE_H_
