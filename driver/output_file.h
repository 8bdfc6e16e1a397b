// The output's life: PATH.sort is whole or untouched.
//
// The sorted lines go to a temporary file created beside the target; one
// rename puts it in place once it is complete. Until then an existing target
// is never opened or changed, whatever fails and whenever the process dies:
// SIGINT, SIGTERM and SIGHUP remove the temporary file and end the process by
// the same signal, and only a SIGKILL can leave the temporary file behind.
// The target is replaced as a name: a symlink, FIFO or device there is
// replaced, never opened. Standard output, for a filter, is written in place.
//
// One output at a time per process. Failures raise a Refusal or a library
// failure code.
#ifndef KEYSORT_DRIVER_OUTPUT_FILE_H_
#define KEYSORT_DRIVER_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstdio>

struct OutputFile {
  const char* name = nullptr;  // the target path, or "standard output"
  FILE* stream = nullptr;      // open until FinishOutput or DiscardOutput
  char* temp = nullptr;        // the temporary file's path; null for stdout
  // The finished file's mode, and the owner of the file it replaces, given
  // to it through `kept_fd` once it is in place.
  mode_t mode = 0;
  uid_t old_uid = 0;
  gid_t old_gid = 0;
  int kept_fd = -1;
};

// Creates the temporary file beside `target`, named ".NAME.XXXXXX" after the
// target's NAME (shortened when that passes the file system's name limit),
// readable by its owner alone until FinishOutput. Installs the signal clean-up
// and ignores SIGXFSZ, so that a file-size limit is a failed write. Raises
// Refusal EISDIR when the target is a directory, or what Fopen raises.
void CreateOutput(OutputFile* output, const char* target);

// Writes to standard output instead, in place.
void UseStandardOutput(OutputFile* output);

// Flushes and closes the stream, checking both. A
// temporary file first gets the permission bits of the regular file it will
// replace, or else `input_mode`'s read and write bits under the umask.
// Raises Refusal with the write's error.
void FinishOutput(OutputFile* output, mode_t input_mode);

// Renames the finished temporary file over the target, then gives it the
// replaced file's owner and group where the process may. Raises Refusal
// with the rename's error; the temporary file is then still there to
// discard.
void ReplaceTarget(OutputFile* output);

// After a failure: closes the stream and removes the temporary file, if they
// are still there. Standard output is left open, to be flushed at exit.
void DiscardOutput(OutputFile* output);

#endif  // KEYSORT_DRIVER_OUTPUT_FILE_H_
