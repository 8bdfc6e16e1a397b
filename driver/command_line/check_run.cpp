// Checking a file's order, and the report of --check=all.
#include "command_line/check_run.h"

#include <cstdio>

#include "files/big_block.h"
#include "files/messages.h"
#include "order/misplaced.h"

namespace {

// Names every line off a longest run of lines in order, in file order, and
// where it belongs, then how many they are: the first `length` bytes of the
// text, as read or as a check left them, are sorted for that. Notes the
// encoding first where `note` says, as a check would have.
void ReportEveryMisplaced(Run& run, int64_t length, bool note) {
  run.sorting.final_line_ends = true;
  SortText(&run.sorting, run.mode, Text(run), length, BigBlock);
  const Sorting& sorting = run.sorting;
  const Records& records = sorting.records;
  if (note) NoteEncoding(run, sorting);
  int32_t* belongs = nullptr;
  FindMisplaced(run.sorting.tables.order, records.count, BigBlock, &belongs);
  // With --unique, a line whose key an earlier line has is named as such,
  // and only so, since it must go wherever it stands.
  int32_t* first_of = nullptr;
  if (run.unique) {
    first_of = static_cast<int32_t*>(BigBlock(records.count, sizeof *first_of));
    FindDuplicateKeys(run.sorting, first_of);
  }
  long moved = 0, duplicates = 0;
  BeginReport(run.input.name, Utf8(run));
  for (int32_t r = 0; r < records.count; ++r) {
    if (first_of && first_of[r] >= 0) {
      ReportDuplicate(run.input.name, r + 1L, LineText(sorting, r),
                      LineLength(sorting, r), Utf8(run), first_of[r] + 1L);
      ++duplicates;
    } else if (belongs[r] != r) {
      ReportMisplaced(run.input.name, r + 1L, LineText(sorting, r),
                      LineLength(sorting, r), Utf8(run), belongs[r] + 1L);
      ++moved;
    }
  }
  EndReport();
  ReportMisplacedCount(run.input.name, moved, records.count,
                       run.unique ? duplicates : -1);
}

// Silent with status 0 when no line's key sorts before the key of the line
// above it; else reports as `check` says and returns kStatusDisorder.
int CheckOrder(Run& run, Options::Check check) {
  ReadText(run);
  // A text whose first lines are out of order goes to the sort that
  // --check=all makes at once: a whole check would find no more.
  if (check == Options::Check::kAll &&
      !FirstLinesInOrder(run.mode, Text(run), TextLength(run), BigBlock)) {
    ReportEveryMisplaced(run, TextLength(run), true);
    return kStatusDisorder;
  }
  Sorting checked;
  checked.plan = run.sorting.plan;
  checked.unique = run.unique;
  int32_t r =
      CheckText(&checked, run.mode, Text(run), TextLength(run), BigBlock);
  if (check != Options::Check::kQuiet) NoteEncoding(run, checked);
  if (r == checked.records.count) return 0;
  fflush(stdout);
  const int32_t first = run.unique ? DuplicatedRecord(checked, r) : -1;
  if (check == Options::Check::kFirst && first >= 0)
    ReportDuplicate(run.input.name, r + 1L, LineText(checked, r),
                    LineLength(checked, r), Utf8(run), first + 1L);
  else if (check == Options::Check::kFirst)
    ReportDisorder(run.input.name, r + 1L, LineText(checked, r),
                   LineLength(checked, r), Utf8(run));
  else if (check == Options::Check::kAll)
    ReportEveryMisplaced(run, CheckedTextLength(checked), false);
  return kStatusDisorder;
}

}  // namespace

int CheckFirst(Run& run) { return CheckOrder(run, Options::Check::kFirst); }
int CheckAll(Run& run) { return CheckOrder(run, Options::Check::kAll); }
int CheckQuietly(Run& run) { return CheckOrder(run, Options::Check::kQuiet); }
