// Several inputs read as one text, in the order given, through one stream:
// each input's last line ended by a line feed, and with --utf8 a byte-order
// mark at the start of any input but the first dropped, so that each
// input's lines read as they would alone.
#ifndef KEYSORT_DRIVER_IO_JOINED_INPUTS_H_
#define KEYSORT_DRIVER_IO_JOINED_INPUTS_H_

#include "io/failure.h"
#include "io/input.h"

namespace keysort {

// Opens every input at once, so that one that cannot be opened fails
// before any is read, and returns the stream that reads them in turn;
// input->opened and input->mode are the first input's. Each read names its
// input in `step`, so that a failed one is reported as that input's.
// `*length` is the text's most bytes where every input is a regular file
// that reports its size, else -1. Raises Refusal for an input that cannot
// be opened or is a directory.
InputStream OpenJoinedInputs(Input* input, char* const* paths, int count,
                             bool utf8, Step* step, long* length);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_JOINED_INPUTS_H_
