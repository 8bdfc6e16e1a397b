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

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "mylib.h"

struct Output {
  const char* name = nullptr;  // the target path, or "standard output"
  FILE* stream = nullptr;      // open until FinishOutput or DiscardOutput
  char* temp = nullptr;        // the temporary file's path; null for stdout
  // Lines are gathered here and written a whole block at a time, which
  // costs far less than a library call for every line.
  char* block = nullptr;
  size_t filled = 0, block_size = 0;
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
void CreateOutput(Output* output, const char* target);

// Writes to standard output instead, in place.
void UseStandardOutput(Output* output);

// Gives the output a block of `size` bytes from BigBlock to gather lines in,
// before anything is written to it.
void BufferOutput(Output* output, long size);

// Writes the gathered block out. Raises what Fwrite raises.
void FlushBlock(Output* output);

// Appends `length` bytes to the output. Raises what Fwrite raises.
inline void Put(Output* output, const char* bytes, size_t length) {
  if (length > output->block_size - output->filled) {
    FlushBlock(output);
    if (length > output->block_size) {
      Fwrite(bytes, 1, length, output->stream);
      return;
    }
  }
  memcpy(output->block + output->filled, bytes, length);
  output->filled += length;
}

// Lines this short go by one copy of a fixed size.
constexpr size_t kShortPut = 16;

// Put for at most kShortPut bytes, with kShortPut bytes readable at `bytes`.
// Copying a fixed size costs far less than memcpy's dispatch on the length;
// what it copies past `length` is overwritten or never written out.
inline void PutShort(Output* output, const char* bytes, size_t length) {
  if (kShortPut > output->block_size - output->filled) {
    Put(output, bytes, length);
    return;
  }
  memcpy(output->block + output->filled, bytes, kShortPut);
  output->filled += length;
}

// Writes what is gathered, then flushes and closes the stream, checking both. A
// temporary file first gets the permission bits of the regular file it will
// replace, or else `input_mode`'s read and write bits under the umask.
// Raises Refusal with the write's error.
void FinishOutput(Output* output, mode_t input_mode);

// Renames the finished temporary file over the target, then gives it the
// replaced file's owner and group where the process may. Raises Refusal
// with the rename's error; the temporary file is then still there to
// discard.
void ReplaceTarget(Output* output);

// After a failure: closes the stream and removes the temporary file, if they
// are still there. Standard output is left open, to be flushed at exit.
void DiscardOutput(Output* output);

#endif  // KEYSORT_DRIVER_OUTPUT_FILE_H_
