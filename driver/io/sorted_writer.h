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

// Writes the sorting's prefix, then every record's line in output order,
// each with the writer's line end, through `writer`, and flushes it. The
// slots being gathered lie in the packs table, which the sort has spent.
// Raises what Fwrite raises, on the calling thread.
void WriteSorted(LineBlock* writer, const Sorting& sorting);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_SORTED_WRITER_H_
