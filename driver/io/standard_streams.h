// The process's standard streams, set up before anything is opened.
//
// A file opened while descriptor 0, 1 or 2 is closed takes that number, and
// whatever the process then writes to standard output or error would land in
// it: a message in the middle of a sorted file. Each closed one is opened on
// /dev/null first, the wrong way round (standard input for writing, output
// and error for reading), so that every use of it still fails as it would
// on a closed descriptor. Standard output may carry data, so every message
// and every note of the library goes to standard error. A file-size limit
// makes a write fail (EFBIG) on every road, instead of ending the process
// by SIGXFSZ.
#ifndef KEYSORT_DRIVER_IO_STANDARD_STREAMS_H_
#define KEYSORT_DRIVER_IO_STANDARD_STREAMS_H_

namespace keysort {

// Sets the streams up as above; call before anything is opened. Returns
// false, with errno set, where /dev/null cannot be opened.
bool PrepareStandardStreams();

// Whether every message reached standard error, once it is flushed, or the
// caller closed it and so asked for none.
bool MessagesWritten();

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_STANDARD_STREAMS_H_
