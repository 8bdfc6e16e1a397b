// The lines of a stream with their keys in front, written as they are read.
//
// For each line: its key in hex, as key_export.h makes it, a TAB, its number
// in the file in ten digits from 0000000001, a TAB, and the line, its
// carriage returns dropped, then a line feed. A final line feed ends the
// last line, as a check reads it. Sorted as plain bytes and cut after the
// second TAB, the lines come out in keysort's order. Memory stays the same
// however long the stream or its lines are.
#ifndef KEYSORT_DRIVER_IO_KEYED_LINES_H_
#define KEYSORT_DRIVER_IO_KEYED_LINES_H_

#include <cstdio>

#include "io/failure.h"
#include "order/collation.h"

namespace keysort {

// The most lines that ten digits number.
constexpr long long kMaxKeyedLines = 9999999999LL;

// Reads the descriptor `in` to its end and writes its keyed lines to `out`,
// all that is read going out before a read that may wait. The keys are
// those of `collation`; with `utf8` they are --utf8's and a byte-order mark
// at the stream's first byte is dropped, so that a stream of only that has
// no line. Names its
// steps in `step`, the input as `name`. Raises Refusal for a failed read or
// past kMaxKeyedLines lines, and what Fwrite raises for a failed write; and
// where `strict`, for a text in the other mode's encoding: with --utf8 at
// the first piece that holds what UTF-8 forbids, before its lines; in the
// 8-bit mode at the end, once all is written.
void WriteKeyedLines(int in, FILE* out, bool utf8, const Collation& collation,
                     const char* name, Step* step, bool strict = false);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_KEYED_LINES_H_
