// The files that hold sorted runs while a text too large for memory is
// sorted: made in the temporary folder, readable and writable by the owner
// alone, and nameless, so that none outlives the process however it ends.
//
// Where the kernel and the file system allow, a run is made without a name
// at all (O_TMPFILE); elsewhere it is made under a random name, with the
// fatal signals held, and unlinked at once, so that only a SIGKILL between
// the two leaves one, and only in the temporary folder.
#ifndef KEYSORT_DRIVER_RUNS_RUN_FILES_H_
#define KEYSORT_DRIVER_RUNS_RUN_FILES_H_

#include <cstdio>

namespace keysort {

// The folder runs are made in: `asked` where --temporary-directory gave
// one, else $TMPDIR where it is set and not empty, else /tmp.
const char* TemporaryFolder(const char* asked);

// A new run in `folder`, open for writing and then reading. Raises Refusal
// with the error that kept it from being made.
FILE* MakeRunFile(const char* folder);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_RUNS_RUN_FILES_H_
