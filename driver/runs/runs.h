// A text past its memory budget: sorted in runs, which are then cut at the
// same keys into buckets that are sorted in turn into the output; or
// checked a chunk at a time. Memory stays within the budget either way.
#ifndef KEYSORT_DRIVER_RUNS_RUNS_H_
#define KEYSORT_DRIVER_RUNS_RUNS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "io/encoding_note.h"
#include "io/failure.h"
#include "io/input.h"
#include "io/line_writer.h"
#include "sort/settings.h"

namespace keysort {

// What the sort in runs and the check in chunks take of a job: a text that
// did not fit its budget, read on from its stream, and for the sort the
// block its lines go to.
struct PastMemory {
  const Settings* settings = nullptr;
  // The input, with the part of it read before, and the stream of the rest;
  // the line feeds counted in what it holds, or -1.
  Input* input = nullptr;
  FILE* rest = nullptr;
  int64_t lines_read = -1;
  Step* step = nullptr;
  // The sort's: the block the lines go to, the name its file goes by in a
  // message, whether the file is sorted in place (its own line end kept),
  // and whether a final line feed ends the last line instead of starting an
  // empty one.
  LineBlock* block = nullptr;
  const char* output_name = nullptr;
  bool in_place = false;
  bool final_line_ends = false;
};

// What the sort in runs found: the lines --unique dropped, and the text's
// encoding note.
struct RunsSorted {
  int64_t dropped = 0;
  EncodingNote note = EncodingNote::kNone;
};

// Sorts the rest of the text, chunk by chunk, each into a run in the
// temporary folder, then writes the runs' lines in order into the block,
// byte for byte as the text sorted whole would be: the byte-order mark
// first, --unique's first line of each key across every run, the line end a
// file in place keeps. `stored` is called once every run is stored and
// before a line is written, with the text's note: it gives the input back,
// and may refuse the text by throwing.
RunsSorted SortInRuns(const PastMemory& text,
                      const std::function<void(EncodingNote)>& stored);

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

// Checks the rest of the text a chunk at a time, each chunk
// starting with the line that ended the one before, up to the first line
// out of order, each chunk within `budget`.
ChunkedCheck CheckInChunks(const PastMemory& text, const MemoryBudget& budget);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_RUNS_RUNS_H_
