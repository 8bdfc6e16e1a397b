// Several inputs read as one text, in the order given: each input's last
// line ended by a line feed, and with --utf8 a byte-order mark at the start
// of any input but the first dropped, so that each input's lines read as
// they would alone.
#ifndef KEYSORT_DRIVER_IO_JOINED_INPUTS_H_
#define KEYSORT_DRIVER_IO_JOINED_INPUTS_H_

#include <cstdint>

#include "io/failure.h"
#include "io/input.h"
#include "sort/budget.h"

namespace keysort {

struct JoinedInputs;

// Opens every input at once, so that one that cannot be opened fails
// before any is read; input->opened and input->mode are the first input's.
// Each read names its input in `step`, so that a failed one is reported as
// that input's. `*length` is the text's most bytes where every input is a
// regular file that reports its size, else -1. The first input and every
// one that is not a regular file stay open until CloseJoinedInputs; another
// regular file is closed once measured and opened again in its turn, where
// it must be the file measured ("changed while reading" otherwise), so that
// more inputs than descriptors can be read. Raises Refusal for an input that
// cannot be opened or is a directory.
JoinedInputs* OpenJoinedInputs(Input* input, char* const* paths, int count,
                               bool utf8, Step* step, long* length);

// Closes the inputs still open; again, nothing.
void CloseJoinedInputs(JoinedInputs* joined);

// Whether the `length` bytes of the joined inputs fit `budget`: at once
// where however many lines they hold would, else by their line feeds,
// which it reads on to count until they are too many. Raises Refusal for a
// failed read.
bool JoinedFits(JoinedInputs* joined, long length, const MemoryBudget& budget);

// Reads the joined inputs of at most `length` bytes whole into one block in
// input->data, each input straight into its place. Raises Refusal for a
// failed read, or "changed while reading" past `length`.
void ReadJoinedWhole(Input* input, JoinedInputs* joined, long length);

// A stream that reads the joined inputs, and closes them with it.
InputStream JoinedStream(JoinedInputs* joined);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_JOINED_INPUTS_H_
