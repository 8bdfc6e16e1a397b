// The output of several paths: which of them it names, and the sort or the
// merge into it.
#include "command_line/output_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "command_line/in_place.h"
#include "io/failure.h"
#include "io/messages.h"
#include "io/output_file.h"
#include "io/stream_merge.h"

namespace keysort {

namespace {

// The path among the run's that names the file the output names, or -1:
// the same file, a symlink followed.
int InputTheOutputNames(const Run& run) {
  struct stat output, input;
  if (strcmp(run.output, "-") == 0 || stat(run.output, &output) != 0 ||
      !S_ISREG(output.st_mode))
    return -1;
  for (int i = 0; i < run.path_count; ++i)
    if (strcmp(run.paths[i], "-") != 0 && stat(run.paths[i], &input) == 0 &&
        input.st_dev == output.st_dev && input.st_ino == output.st_ino)
      return i;
  return -1;
}

// An output that names one of the inputs replaces that file as a sort in
// place does, which needs the file's own permission to write.
void ReplaceTheInputNamed(Run& run) {
  FindInPlaceTarget(run, run.output);
  run.step.Doing(kCannotReplaceInput, run.output);
  if (faccessat(AT_FDCWD, run.target, W_OK, AT_EACCESS) != 0)
    throw Refusal{errno};
  run.replaces_input = true;
}

}  // namespace

int SortIntoOutput(Run& run) {
  const int named = InputTheOutputNames(run);
  if (named == 0 && run.path_count == 1) {
    run.in_place = true;
    return SortInPlace(run);
  }
  if (named >= 0) ReplaceTheInputNamed(run);
  return SortInput(run);
}

int MergeIntoOutput(Run& run) {
  if (InputTheOutputNames(run) >= 0) ReplaceTheInputNamed(run);
  PrepareOutput(run);
  run.step.Doing(kWriteFailed, run.out.name);
  const StreamMergeRequest request{
      run.paths,  run.path_count,     RunOrder{run.mode, run.collation},
      run.unique, &run.block,         run.out.name,
      &run.plan,  run.strict_encoding};
  const MergeResult merged = MergeStreams(request, &run.step);
  if (merged.disorder.name) {
    fflush(stdout);
    DiscardOutput(&run.out);
    const MergeDisorder& at = merged.disorder;
    ReportDisorder(at.name, static_cast<long>(at.line), at.text, at.length,
                   Utf8(run));
    return kStatusFailure;
  }
  run.block.Flush();
  run.input.mode = merged.first_mode;
  if (run.unique) ReportDropped(run.out.name, merged.dropped, Utf8(run));
  PutOutputInPlace(run);
  return 0;
}

}  // namespace keysort
