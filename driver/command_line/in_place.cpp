// Sorting a file into itself.
#include "command_line/in_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "command_line/runs.h"
#include "crew/memory.h"
#include "io/encoding_note.h"
#include "io/failure.h"
#include "io/sorted_writer.h"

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
Look LookInPlace(Run& run) {
  Look look;
  look.length = TextLength(run);
  Sorting& checked = look.check;
  OrderAsTheRun(run, &checked);
  const int32_t r = CheckAfterALook(run, &checked, look.length);
  if (r < 0) return look;
  look.checked = true;
  look.as_it_is = r == checked.records.count;
  look.length = CheckedTextLength(checked);
  look.line_end = KeptLineEnd(checked);
  if (look.as_it_is) NoteEncoding(run, checked);
  return look;
}

// Replacing the name needs only the folder; changing the file, as the
// caller asks, needs the file's own permission.
void RefuseAnUnwritableFile(Run& run) {
  run.step.Doing(kCannotSortInPlace, run.input.name);
  if (faccessat(AT_FDCWD, run.target, W_OK, AT_EACCESS) != 0)
    throw Refusal{errno};
}

// A file too large for memory: checked in chunks, and where it is out of
// order, read again from its start and sorted in runs.
int SortInPlaceInRuns(Run& run) {
  MemoryBudget check = run.budget;
  check.purpose = Purpose::kCheck;
  const ChunkedCheck look = CheckInChunks(run, check);
  if (look.in_order) {
    SayEncoding(run, look.note);
    return 0;
  }
  RefuseAnUnwritableFile(run);
  PrepareOutput(run);
  run.step.Doing(kCannotReadInput, run.input.name);
  if (fseek(run.rest.get(), 0, SEEK_SET) != 0) throw Refusal{errno};
  run.input.length = 0;
  run.lines_read = -1;
  return SortInRuns(run);
}

}  // namespace

int SortInPlace(Run& run) {
  FindInPlaceTarget(run, run.input.path);
  if (!ReadText(run)) return SortInPlaceInRuns(run);
  const Look look = LookInPlace(run);
  if (look.as_it_is) return 0;
  RefuseAnUnwritableFile(run);
  PrepareOutput(run);
  run.step.Doing(kCannotSort, run.input.name);
  run.sorting.request.final_line_ends = true;
  SortText(&run.sorting, run.plan, run.mode, Text(run), look.length,
           SpentTables(look.checked ? &look.check : nullptr));
  DropDuplicates(run);
  run.line_end = look.checked ? look.line_end : KeptLineEnd(run.sorting);
  NoteEncoding(run, run.sorting);
  WriteOutput(run);
  return 0;
}

}  // namespace keysort
