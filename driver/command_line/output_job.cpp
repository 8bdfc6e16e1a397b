// The output of several paths: which of them it names, and the sort or the
// merge into it.
#include "command_line/output_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "command_line/in_place.h"
#include "io/failure.h"
#include "io/input.h"
#include "io/messages.h"
#include "io/output_file.h"
#include "runs/stream_merge.h"

namespace keysort {

namespace {

// The path among the job's that names the file the output names, or -1:
// the same file, a symlink followed.
int InputTheOutputNames(const Job& job) {
  struct stat output, input;
  if (IsStandardInput(job.output) || stat(job.output, &output) != 0 ||
      !S_ISREG(output.st_mode))
    return -1;
  for (int i = 0; i < job.path_count; ++i)
    if (!IsStandardInput(job.paths[i]) && stat(job.paths[i], &input) == 0 &&
        input.st_dev == output.st_dev && input.st_ino == output.st_ino)
      return i;
  return -1;
}

// An output that names one of the inputs replaces that file as a sort in
// place does, which needs the file's own permission to write.
void ReplaceTheInputNamed(Job& job) {
  FindInPlaceTarget(job, job.output);
  job.step.Doing(kCannotReplaceInput, job.output);
  if (faccessat(AT_FDCWD, job.target, W_OK, AT_EACCESS) != 0)
    throw Refusal{errno};
  job.replaces_input = true;
}

}  // namespace

int SortIntoOutput(Job& job) {
  const int named = InputTheOutputNames(job);
  if (named == 0 && job.path_count == 1) {
    job.in_place = true;
    return SortInPlace(job);
  }
  if (named >= 0) ReplaceTheInputNamed(job);
  return SortInput(job);
}

int MergeIntoOutput(Job& job) {
  if (InputTheOutputNames(job) >= 0) ReplaceTheInputNamed(job);
  PrepareOutput(job);
  job.step.Doing(kWriteFailed, job.out.name);
  const StreamMergeRequest request{
      job.paths,
      job.path_count,
      RunOrder{job.settings.mode, job.settings.collation},
      job.settings.unique,
      &job.block,
      job.out.name,
      &job.settings.plan,
      job.settings.strict_encoding};
  const MergeResult merged = MergeStreams(request, &job.step);
  if (merged.disorder.name) {
    fflush(stdout);
    DiscardOutput(&job.out);
    const MergeDisorder& at = merged.disorder;
    ReportDisorder(at.name, static_cast<long>(at.line), at.text, at.length,
                   Utf8(job));
    return kStatusFailure;
  }
  job.block.Flush();
  job.input.mode = merged.first_mode;
  if (job.settings.unique)
    ReportDropped(job.out.name, merged.dropped, Utf8(job));
  PutOutputInPlace(job);
  return 0;
}

}  // namespace keysort
