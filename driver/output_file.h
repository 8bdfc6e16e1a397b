// The output's life: PATH.sort is whole or untouched.
//
// The sorted lines go to a temporary file DIR/.NAME.XXXXXX created beside
// the target; one rename puts it in place once it is complete. Until then an
// existing target is never opened or changed, whatever fails and whenever
// the process dies by a signal (fatal_signals.h). The folder is held by a
// descriptor from the start, so a folder renamed during the run changes
// nothing: the file lands beside the input wherever the folder now is. The
// target is replaced as a name: a symlink, FIFO or device there is
// replaced, never opened. Standard output, for a filter, is written in
// place.
//
// One output at a time per process. Failures raise a Refusal.
#ifndef KEYSORT_DRIVER_OUTPUT_FILE_H_
#define KEYSORT_DRIVER_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstdio>

struct OutputFile {
  const char* name = nullptr;  // the target path, or "standard output"
  FILE* stream = nullptr;      // open until FinishOutput or DiscardOutput
  int dir_fd = -1;             // the target's folder, for a target file
  const char* base = nullptr;  // the target's name in its folder
  char* temp = nullptr;        // DIR/.NAME.XXXXXX; null for standard output
  char* temp_base = nullptr;   // the temporary file's name in the folder
  bool temp_is_ours = false;   // there, and ours to remove
  // Synced to disk before the rename, and the folder after it: for a file
  // whose only copy it replaces.
  bool durable = false;
  // The finished file's mode, and the owner of the file it replaces, given
  // to it through `kept_fd` once it is in place.
  mode_t mode = 0;
  uid_t old_uid = 0;
  gid_t old_gid = 0;
  int kept_fd = -1;
};

// Opens the target's folder, checks the target's name, and creates the
// temporary file there exclusively, readable by its owner alone until
// FinishOutput; NAME is shortened when the decorated name would pass the
// folder's name limit. From then on every fatal signal removes it. Raises
// Refusal: ENAMETOOLONG for a target name past the limit, EISDIR for a
// directory at the target, or what opening the folder or the file gave.
void CreateOutput(OutputFile* output, const char* target);

// Writes to standard output instead, in place.
void UseStandardOutput(OutputFile* output);

// Flushes and closes the stream, checking both. A temporary file first gets
// the permission bits of the regular file it will replace, or else
// `input_mode`'s read and write bits under the umask; never a set-user-ID,
// set-group-ID or sticky bit. Raises Refusal with the failure's error.
void FinishOutput(OutputFile* output, mode_t input_mode);

// Renames the finished temporary file over the target, then gives it the
// replaced file's owner and group where the process may. Raises Refusal
// with the rename's error; the temporary file is then still there to
// discard.
void ReplaceTarget(OutputFile* output);

// For a durable output, after the rename: syncs the folder, so that the
// rename is on disk too. Raises Refusal with the sync's error.
void SyncFolder(const OutputFile& output);

// After a failure: closes the stream and removes the temporary file, if they
// are still there. Returns the temporary file's path when its removal was
// refused and it is left behind, else null. Standard output is left open,
// to be flushed at exit.
const char* DiscardOutput(OutputFile* output);

// Closes the descriptors the output held, once it is replaced or discarded.
void CloseOutput(OutputFile* output);

#endif  // KEYSORT_DRIVER_OUTPUT_FILE_H_
