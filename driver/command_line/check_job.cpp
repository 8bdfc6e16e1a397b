// Checking a file's order, and the report of --check=all.
#include "command_line/check_job.h"

#include <cstdio>
#include <cstring>

#include "crew/memory.h"
#include "io/diff.h"
#include "io/encoding_note.h"
#include "io/failure.h"
#include "io/messages.h"
#include "io/sorted_writer.h"
#include "runs/runs.h"
#include "sort/duplicates.h"
#include "sort/misplaced.h"

namespace keysort {

namespace {

// With --unique, names every line whose key an earlier line has, in file
// order, each to be deleted, and takes it out of the sorted order; returns
// how many, or -1 without --unique.
long ReportDuplicates(Job& job) {
  if (!job.settings.unique) return -1;
  Sorting& sorting = job.sorting;
  auto* first_of =
      static_cast<int32_t*>(BigBlock(sorting.records.count, sizeof(int32_t)));
  const long duplicates = DropDuplicateKeys(&sorting, first_of);
  for (int32_t r = 0; r < sorting.records.count; ++r)
    if (first_of[r] >= 0)
      ReportDuplicate(job.input.name, r + 1L, LineText(sorting, r),
                      LineLength(sorting, r), Utf8(job), first_of[r] + 1L);
  return duplicates;
}

// The file's bytes as the diff shows them: the text as read, or where it
// holds a carriage return, which the check and the sort drop, a copy of it
// made first.
struct FileBytes {
  const unsigned char* bytes = nullptr;
  int64_t length = 0;
};

FileBytes KeepFileBytes(Job& job) {
  FileBytes file;
  if (!job.diff || !memchr(Text(job), '\r', TextLength(job))) return file;
  job.step.Doing(kCannotCheck, job.input.name);
  auto* copy = static_cast<unsigned char*>(BigBlock(TextLength(job), 1));
  memcpy(copy, Text(job), TextLength(job));
  return {copy, TextLength(job)};
}

// Sorts the first `length` bytes of the text, as read or as a check left
// them, drops the duplicates with --unique, and finds the fewest lines
// whose moving puts the rest in order (those off a longest run of lines in
// order): returns which stay. Where `report` says, reports them as they
// apply as written: with --unique, the lines to delete first; then the
// lines that move, in the order of their places in the sorted file, each
// with the line it follows there: one that stays or the one named just
// before it. Moving each named line, in turn, right after its line gives
// the sorted file. Then how many they are. Notes the encoding first where
// `note` says, as a check would have. Where `checked` checked the whole
// text, the sort takes its spent tables.
StayingLines FindMoves(Job& job, int64_t length, bool note, bool report,
                       const Sorting* checked) {
  Sorting& sorting = job.sorting;
  sorting.request.final_line_ends = true;
  SpentTables spent(checked);
  SortText(&sorting, job.settings.plan, job.settings.mode, Text(job), length,
           spent);
  NoteEncoding(job, sorting, !note);
  if (report) BeginReport();
  const long duplicates = report                ? ReportDuplicates(job)
                          : job.settings.unique ? DropDuplicateKeys(&sorting)
                                                : -1;
  const int32_t* order = sorting.tables.order;
  const int32_t count = sorting.records.count;
  const Misplaced misplaced = FindMisplacedLines(&sorting);
  const StayingLines stays = misplaced.stays;
  if (!report) return stays;
  for (int32_t p = 0, after = -1; p < sorting.lines; after = order[p++]) {
    const int32_t r = order[p];
    if (!stays[r])
      ReportMisplaced(job.input.name, r + 1L, LineText(sorting, r),
                      LineLength(sorting, r), Utf8(job), after + 1L);
  }
  EndReport();
  ReportMisplacedCount(job.input.name, misplaced.moved, count, duplicates);
  return stays;
}

// Writes the diff from the file's bytes, the text itself where `file` holds
// none, to the sort that FindMoves made, its lines ending with `line_end`,
// on standard output.
void WriteTheDiff(Job& job, const FileBytes& file, int64_t length,
                  StayingLines stays, LineEnd line_end) {
  job.step.Doing(kWriteFailed, "standard output");
  fflush(stdout);
  // Room for every line twice, and the headers.
  job.block.Open(stdout, 2 * length + (64 << 10));
  const DiffSides sides{file.bytes ? file.bytes : Text(job),
                        file.bytes ? file.length : length, &job.sorting, stays,
                        line_end};
  WriteDiff(&job.block, job.input.path, sides);
  job.block.Flush();
}

// What a text out of order gets once the check has said it: the report of
// every misplaced line, the diff, or both, from one sort of its first
// `length` bytes. Where `checked` checked the whole text, the text has lost
// its carriage returns, and the line end a sort in place keeps is the one
// the check found.
void ShowTheMoves(Job& job, Options::Check check, const FileBytes& file,
                  int64_t length, bool note, const Sorting* checked) {
  const bool report = check == Options::Check::kAll;
  if (!report && !job.diff) return;
  const StayingLines stays = FindMoves(job, length, note, report, checked);
  if (job.diff)
    WriteTheDiff(job, file, length, stays,
                 KeptLineEnd(checked ? *checked : job.sorting));
}

// A text past the budget, checked in chunks up to its first disorder, which
// it reports as `check` says.
int CheckPastMemory(Job& job, Options::Check check) {
  const ChunkedCheck found =
      CheckInChunks(PastMemoryOf(job), job.settings.budget);
  SayEncoding(job, found.note, check == Options::Check::kQuiet);
  if (found.in_order) return 0;
  fflush(stdout);
  if (check == Options::Check::kFirst && found.first_of_key > 0)
    ReportDuplicate(job.input.name, found.line, found.text, found.length,
                    Utf8(job), found.first_of_key);
  else if (check == Options::Check::kFirst)
    ReportDisorder(job.input.name, found.line, found.text, found.length,
                   Utf8(job));
  return kStatusDisorder;
}

// --check=all sorts the text whole: past an explicit --memory it is refused
// before it is read, where its size says so, and as soon as a stream
// passes it; without one it takes what it needs.
void BudgetTheCheck(Job& job, Options::Check check) {
  if (check != Options::Check::kAll && !job.diff)
    job.settings.budget.purpose = Purpose::kCheck;
  else if (!job.settings.budget.asked)
    job.settings.budget.bytes = INT64_MAX;
}

// Silent with status 0 when no line's key sorts before the key of the line
// above it; else reports as `check` says and returns kStatusDisorder.
int CheckOrder(Job& job, Options::Check check) {
  BudgetTheCheck(job, check);
  if (!ReadText(job)) {
    if (check != Options::Check::kAll && !job.diff)
      return CheckPastMemory(job, check);
    job.step.Doing(kCannotCheck, job.input.name);
    throw Refusal{0, job.diff ? "--diff sorts the whole text, more than "
                                "--memory allows"
                              : "--check=all sorts the whole text, more than "
                                "--memory allows"};
  }
  const FileBytes file = KeepFileBytes(job);
  Sorting checked;
  OrderAsTheJob(job, &checked);
  // Where every misplaced line is wanted, a text whose first lines are out
  // of order goes to the sort it makes at once: a whole check would find no
  // more.
  const bool look_first = check == Options::Check::kAll ||
                          (job.diff && check != Options::Check::kFirst);
  const int32_t r =
      look_first ? CheckAfterALook(job, &checked, TextLength(job))
                 : CheckText(&checked, job.settings.plan, job.settings.mode,
                             Text(job), TextLength(job), BigBlock);
  if (r < 0) {
    ShowTheMoves(job, check, file, TextLength(job),
                 check != Options::Check::kQuiet, nullptr);
    return kStatusDisorder;
  }
  NoteEncoding(job, checked, check == Options::Check::kQuiet);
  if (r == checked.records.count) return 0;
  fflush(stdout);
  const int32_t first = job.settings.unique ? DuplicatedRecord(checked, r) : -1;
  if (check == Options::Check::kFirst && first >= 0)
    ReportDuplicate(job.input.name, r + 1L, LineText(checked, r),
                    LineLength(checked, r), Utf8(job), first + 1L);
  else if (check == Options::Check::kFirst)
    ReportDisorder(job.input.name, r + 1L, LineText(checked, r),
                   LineLength(checked, r), Utf8(job));
  ShowTheMoves(job, check, file, CheckedTextLength(checked), false, &checked);
  return kStatusDisorder;
}

}  // namespace

int CheckFirst(Job& job) { return CheckOrder(job, Options::Check::kFirst); }
int CheckAll(Job& job) { return CheckOrder(job, Options::Check::kAll); }
int CheckQuietly(Job& job) { return CheckOrder(job, Options::Check::kQuiet); }

}  // namespace keysort
