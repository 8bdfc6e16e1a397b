// Standard input, output and error that the caller closed.
//
// A file opened while descriptor 0, 1 or 2 is closed takes that number, and
// whatever the run then writes to standard output or error would land in
// it: a message in the middle of a sorted file. Each closed one is opened on
// /dev/null first, the wrong way round (standard input for writing, output
// and error for reading), so that every use of it still fails as it would
// on a closed descriptor.
#ifndef KEYSORT_DRIVER_FILES_STANDARD_STREAMS_H_
#define KEYSORT_DRIVER_FILES_STANDARD_STREAMS_H_

// Fills descriptors 0 to 2 where they are closed; call before anything is
// opened. Returns false, with errno set, where /dev/null cannot be opened.
bool FillClosedStandardStreams();

#endif  // KEYSORT_DRIVER_FILES_STANDARD_STREAMS_H_
