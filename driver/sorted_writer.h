// The sorted lines written out: gathered by the writing thread alone, or by
// a crew that gathers blocks ahead while the writing thread writes them out
// in order.
#ifndef KEYSORT_DRIVER_SORTED_WRITER_H_
#define KEYSORT_DRIVER_SORTED_WRITER_H_

#include "line_writer.h"
#include "sort_setup.h"

// Writes the sorting's prefix, then every record's line in output order,
// each with its line feed, through `block`, and flushes it. On a crew, the
// blocks being gathered lie in the packs table, which the sort has spent.
// Raises what Fwrite raises, on the calling thread.
void WriteSorted(LineBlock* block, const Sorting& sorting);

#endif  // KEYSORT_DRIVER_SORTED_WRITER_H_
