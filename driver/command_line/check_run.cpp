// Checking a file's order, and the report of --check=all.
#include "command_line/check_run.h"

#include <cstdio>

#include "command_line/runs.h"
#include "crew/memory.h"
#include "io/encoding_note.h"
#include "io/messages.h"
#include "sort/duplicates.h"
#include "sort/misplaced.h"

namespace keysort {

namespace {

// With --unique, names every line whose key an earlier line has, in file
// order, each to be deleted, and takes it out of the sorted order; returns
// how many, or -1 without --unique.
long ReportDuplicates(Run& run) {
  if (!run.unique) return -1;
  Sorting& sorting = run.sorting;
  auto* first_of =
      static_cast<int32_t*>(BigBlock(sorting.records.count, sizeof(int32_t)));
  const long duplicates = DropDuplicateKeys(&sorting, first_of);
  for (int32_t r = 0; r < sorting.records.count; ++r)
    if (first_of[r] >= 0)
      ReportDuplicate(run.input.name, r + 1L, LineText(sorting, r),
                      LineLength(sorting, r), Utf8(run), first_of[r] + 1L);
  return duplicates;
}

// A report that applies as written: with --unique, the lines to delete
// first; then the fewest lines whose moving puts the rest in order (those
// off a longest run of lines in order), in the order of their places in the
// sorted file, each with the line it follows there: one that stays or the
// one named just before it. Moving each named line, in turn, right after
// its line gives the sorted file. Then how many they are. The first
// `length` bytes of the text, as read or as a check left them, are sorted
// for that. Notes the encoding first where `note` says, as a check would
// have.
void ReportEveryMisplaced(Run& run, int64_t length, bool note) {
  Sorting& sorting = run.sorting;
  sorting.request.final_line_ends = true;
  SortText(&sorting, run.plan, run.mode, Text(run), length, BigBlock);
  if (note) NoteEncoding(run, sorting);
  BeginReport();
  const long duplicates = ReportDuplicates(run);
  const int32_t* order = sorting.tables.order;
  int32_t* stays = nullptr;
  const long moved = FindMisplaced(order, sorting.lines, sorting.records.count,
                                   BigBlock, &stays);
  for (int32_t p = 0, after = -1; p < sorting.lines; after = order[p++]) {
    const int32_t r = order[p];
    if (!stays[r])
      ReportMisplaced(run.input.name, r + 1L, LineText(sorting, r),
                      LineLength(sorting, r), Utf8(run), after + 1L);
  }
  EndReport();
  ReportMisplacedCount(run.input.name, moved, sorting.records.count,
                       duplicates);
}

// A text past the budget, checked in chunks up to its first disorder, which
// it reports as `check` says.
int CheckPastMemory(Run& run, Options::Check check) {
  const ChunkedCheck found = CheckInChunks(run, run.budget);
  if (check != Options::Check::kQuiet) ReportNote(run.input.name, found.note);
  if (found.in_order) return 0;
  fflush(stdout);
  if (check == Options::Check::kFirst && found.first_of_key > 0)
    ReportDuplicate(run.input.name, found.line, found.text, found.length,
                    Utf8(run), found.first_of_key);
  else if (check == Options::Check::kFirst)
    ReportDisorder(run.input.name, found.line, found.text, found.length,
                   Utf8(run));
  return kStatusDisorder;
}

// --check=all sorts the text whole: past an explicit --memory it is refused
// before it is read, where its size says so, and as soon as a stream
// passes it; without one it takes what it needs.
void BudgetTheCheck(Run& run, Options::Check check) {
  if (check != Options::Check::kAll)
    run.budget.purpose = Purpose::kCheck;
  else if (!run.budget.asked)
    run.budget.bytes = INT64_MAX;
}

// Silent with status 0 when no line's key sorts before the key of the line
// above it; else reports as `check` says and returns kStatusDisorder.
int CheckOrder(Run& run, Options::Check check) {
  BudgetTheCheck(run, check);
  if (!ReadText(run)) {
    if (check != Options::Check::kAll) return CheckPastMemory(run, check);
    run.step.Doing("cannot check", run.input.name);
    throw Refusal{0,
                  "--check=all sorts the whole text, more than --memory "
                  "allows"};
  }
  Sorting checked;
  OrderAsTheRun(run, &checked);
  // With --check=all, a text whose first lines are out of order goes to the
  // sort it makes at once: a whole check would find no more.
  const int32_t r = check == Options::Check::kAll
                        ? CheckAfterALook(&checked, run.plan, run.mode,
                                          Text(run), TextLength(run), BigBlock)
                        : CheckText(&checked, run.plan, run.mode, Text(run),
                                    TextLength(run), BigBlock);
  if (r < 0) {
    ReportEveryMisplaced(run, TextLength(run), true);
    return kStatusDisorder;
  }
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

}  // namespace keysort
