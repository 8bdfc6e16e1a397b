// Sorting a file into itself.
#include "command_line/in_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "crew/memory.h"
#include "io/encoding_note.h"
#include "io/failure.h"
#include "io/sorted_writer.h"
#include "runs/runs.h"

namespace keysort {

namespace {

// What a sort in place finds before it sorts: whether the file is in order,
// as --check finds it, and so is left alone, whatever its line ends. Where
// the whole text was checked, the check left it without its carriage
// returns: the sort then takes `length` bytes of it, and `line_end` is the
// one its first line had.
struct Look {
  bool as_it_is = false;
  bool checked = false;
  int64_t length = 0;
  LineEnd line_end = LineEnd::kLf;
  Sorting check;  // where checked, the check, whose tables the sort takes
};

// Finds it for the cost of a check: a text whose first lines are out of
// order is not checked further.
Look LookInPlace(Job& job) {
  Look look;
  look.length = TextLength(job);
  Sorting& checked = look.check;
  OrderAsTheJob(job, &checked);
  const int32_t r = CheckAfterALook(job, &checked, look.length);
  if (r < 0) return look;
  look.checked = true;
  look.as_it_is = r == checked.records.count;
  look.length = CheckedTextLength(checked);
  look.line_end = KeptLineEnd(checked);
  if (look.as_it_is) NoteEncoding(job, checked);
  return look;
}

// Replacing the name needs only the folder; changing the file, as the
// caller asks, needs the file's own permission.
void RefuseAnUnwritableFile(Job& job) {
  job.step.Doing(kCannotSortInPlace, job.input.name);
  if (faccessat(AT_FDCWD, job.target, W_OK, AT_EACCESS) != 0)
    throw Refusal{errno};
}

// A file too large for memory: checked in chunks, and where it is out of
// order, read again from its start and sorted in runs.
int SortInPlaceInRuns(Job& job) {
  MemoryBudget check = job.settings.budget;
  check.purpose = Purpose::kCheck;
  const ChunkedCheck look = CheckInChunks(PastMemoryOf(job), check);
  if (look.in_order) {
    SayEncoding(job, look.note);
    return 0;
  }
  RefuseAnUnwritableFile(job);
  PrepareOutput(job);
  job.step.Doing(kCannotReadInput, job.input.name);
  if (fseek(job.rest.get(), 0, SEEK_SET) != 0) throw Refusal{errno};
  job.input.length = 0;
  job.lines_read = -1;
  return SortPastMemory(job);
}

}  // namespace

int SortInPlace(Job& job) {
  FindInPlaceTarget(job, job.input.path);
  if (!ReadText(job)) return SortInPlaceInRuns(job);
  const Look look = LookInPlace(job);
  if (look.as_it_is) return 0;
  RefuseAnUnwritableFile(job);
  PrepareOutput(job);
  job.step.Doing(kCannotSort, job.input.name);
  job.sorting.request.final_line_ends = true;
  SortText(&job.sorting, job.settings.plan, job.settings.mode, Text(job),
           look.length, SpentTables(look.checked ? &look.check : nullptr));
  DropDuplicates(job);
  job.line_end = look.checked ? look.line_end : KeptLineEnd(job.sorting);
  NoteEncoding(job, job.sorting);
  WriteOutput(job);
  return 0;
}

}  // namespace keysort
