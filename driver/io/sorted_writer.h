// The sorted lines written out in chunks, in order, by the writing thread,
// while the rest of its crew gathers the chunks ahead into slots; a crew of
// one gathers each chunk itself before it writes it.
#ifndef KEYSORT_DRIVER_IO_SORTED_WRITER_H_
#define KEYSORT_DRIVER_IO_SORTED_WRITER_H_

#include "io/line_writer.h"
#include "sort/sort_text.h"

namespace keysort {

// The line end a text sorted in place keeps: CR LF where its first line
// ended with one, else a line feed alone.
LineEnd KeptLineEnd(const Sorting& sorting);

// Where lines of the output start, for an index of it: the line at each
// place 0, every, 2 * every ... of the output order, as its offset from the
// first line's start, in offsets[place / every], which has room for all.
struct LineMarks {
  int32_t every;
  int64_t* offsets;
};

// Writes the sorting's prefix, then every record's line in output order,
// each with the writer's line end, through `writer`, and flushes it; where
// `marks` is given, marks the lines it asks for as they are gathered. The
// slots being gathered lie in the packs table, which the sort has spent.
// Raises what Fwrite raises, on the calling thread.
void WriteSorted(LineBlock* writer, const Sorting& sorting,
                 LineMarks* marks = nullptr);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_SORTED_WRITER_H_
