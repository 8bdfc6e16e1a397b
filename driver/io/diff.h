// A unified diff that turns a file out of order into its sort in place.
//
// The lines that stay, a longest run of lines already in order, are the
// lines the two texts share; every other line is taken out where the file
// has it and put in where the sort puts it. So a file with a few lines
// misplaced gives a few small hunks, found in one pass over the lines, with
// no comparison of the texts beyond each shared line's own bytes. A shared
// line whose bytes the sort changes (a carriage return it drops, a line
// feed it adds, a byte-order mark that moves off it) is taken out and put
// in again.
#ifndef KEYSORT_DRIVER_IO_DIFF_H_
#define KEYSORT_DRIVER_IO_DIFF_H_

#include <cstdint>

#include "io/line_writer.h"
#include "sort/misplaced.h"
#include "sort/sorting.h"

namespace keysort {

// Lines of context around each change.
constexpr int32_t kDiffContext = 3;

// The two sides: the file's bytes as it holds them, and its sort, whose
// tables.order holds `lines` of its records (with --unique, the duplicates
// left out) and whose `stays` marks the records that keep their place, as
// FindMisplaced found them. The sorted lines end with `line_end`, the
// first behind the sorting's prefix.
struct DiffSides {
  const unsigned char* old_text;
  int64_t old_length;
  const Sorting* sorting;
  StayingLines stays;
  LineEnd line_end;
};

// Writes the diff of `path` through `out`: "--- a/PATH" and "+++ b/PATH",
// with a tab behind a path that holds a space, or the path quoted as C
// quotes a string where it holds a control byte, a quote or a backslash, then
// each hunk with kDiffContext lines of context, the lines' bytes as they are.
// Writes nothing where nothing changes; returns whether it wrote. Raises what
// LineBlock raises.
bool WriteDiff(LineBlock* out, const char* path, const DiffSides& sides);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_DIFF_H_
