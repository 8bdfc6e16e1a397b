// The sorted lines written out in blocks, in order, by the writing thread,
// while the rest of its crew gathers the blocks ahead; a crew of one gathers
// each block itself before it writes it.
#ifndef KEYSORT_DRIVER_FILES_SORTED_WRITER_H_
#define KEYSORT_DRIVER_FILES_SORTED_WRITER_H_

#include "crew/sort_setup.h"
#include "files/line_writer.h"

// Whether a text that CheckText found in order comes back to the byte when
// its lines are written in order, each with the line end KeptLineEnd gives:
// it is empty, or it ended with a line feed and held no carriage return
// but those of CR LF line ends, on every line.
bool WritesBackAsItIs(const Sorting& checked);

// The line end a text sorted in place keeps: CR LF where every line feed
// followed a carriage return, else a line feed alone.
LineEnd KeptLineEnd(const Sorting& sorting);

// Writes the sorting's prefix, then every record's line in output order,
// each with the block's line end, through `block`, and flushes it. The
// blocks being gathered lie in the packs table, which the sort has spent.
// Raises what Fwrite raises, on the calling thread.
void WriteSorted(LineBlock* block, const Sorting& sorting);

#endif  // KEYSORT_DRIVER_FILES_SORTED_WRITER_H_
