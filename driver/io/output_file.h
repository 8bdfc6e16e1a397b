// The output's life: PATH.sort is whole or untouched.
//
// The sorted lines go to a temporary file created beside the target, with
// no name in the folder while it is written where the kernel and the file
// system allow (O_TMPFILE), so that even a SIGKILL leaves nothing there; it
// takes the name DIR/.NAME.XXXXXX once complete (at once where it cannot be
// nameless), and one rename puts it in place. Until then an existing target
// is never opened or changed, whatever fails and whenever the process dies
// by a signal (fatal_signals.h). The folder is held by a
// descriptor from the start, so a folder renamed during the job changes
// nothing: the file lands beside the input wherever the folder now is. The
// target is replaced as a name: a symlink, FIFO or device there is
// replaced, never opened. Standard output, for a filter, is written in
// place.
//
// One output at a time per process. Failures raise a Refusal.
#ifndef KEYSORT_DRIVER_IO_OUTPUT_FILE_H_
#define KEYSORT_DRIVER_IO_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstdio>

namespace keysort {

struct OutputFile {
  const char* name = nullptr;  // the target path, or "standard output"
  FILE* stream = nullptr;      // open until FinishOutput or DiscardOutput
  int dir_fd = -1;             // the target's folder, for a target file
  const char* base = nullptr;  // the target's name in its folder
  // DIR/.NAME.XXXXXX; null for standard output or a device, written in place
  char* temp = nullptr;
  char* temp_base = nullptr;  // the temporary file's name in the folder
  bool temp_is_ours = false;  // there, and ours to remove
  bool nameless = false;      // not linked into the folder yet
  // Replaces the only copy of its text, a file sorted in place: the old
  // file's owner, group and extended attributes are kept or it is not
  // replaced, and the file is synced to disk before the rename and the
  // folder after it.
  bool only_copy = false;
  // Whether a regular file stood at the target when the output was made: a
  // filesystem may put the new file on disk whole before it renames it
  // over one.
  bool over_a_file = false;
  // The file it replaces, where the target is a regular file: its links.
  bool replaces_file = false;
  nlink_t links = 0;
  mode_t mode = 0;  // the finished file's permission bits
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

// The output a user named, `path`, which is followed where PATH.sort is
// not: a character or block device or a FIFO it leads to is opened and
// written in place, as standard output is; else the file at the end of its
// symlinks is created or replaced as CreateOutput does, named `path` in
// messages. Raises Refusal, "is a socket, not a file" for one.
void CreateNamedOutput(OutputFile* output, const char* path);

// Where the target is a regular file, gives the temporary file its owner
// and group, which root may both and an owner may keep a group it belongs
// to, and for an only copy its extended attributes. Until then the
// temporary file is its creator's alone. For an only copy, raises Refusal
// ("cannot keep its owner and group", "not a regular file" where the target
// no longer is one, or the error of an attribute that must be kept);
// otherwise what cannot be kept stays the caller's.
void KeepReplacedFile(OutputFile* output);

// Flushes and closes the stream, checking both; a nameless temporary file
// stays open, for ReplaceTarget to name. A temporary file first gets
// its final permission bits, those of the regular file it will replace or
// else `input_mode`'s read and write bits under the umask, never a
// set-user-ID, set-group-ID or sticky bit; an only copy is then synced.
// Raises Refusal with the failure's error.
void FinishOutput(OutputFile* output, mode_t input_mode);

// Gives a nameless temporary file its name and closes it, then renames the
// finished temporary file over the target; for an only copy,
// the folder is opened first and synced after it, so that the rename is on
// disk too. Raises Refusal with the rename's error; the temporary file is
// then still there to discard. Returns 0, or the error that kept the
// folder from being opened or synced: the target is replaced all the same.
int ReplaceTarget(OutputFile* output);

// After a failure: closes the stream and removes the temporary file, if they
// are still there. Returns the temporary file's path when its removal was
// refused and it is left behind, else null. Standard output is left open,
// to be flushed at exit.
const char* DiscardOutput(OutputFile* output);

// Closes the descriptors the output held, once it is replaced or discarded.
void CloseOutput(OutputFile* output);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_OUTPUT_FILE_H_
