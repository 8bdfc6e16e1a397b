// One file's run and the steps its kinds share.
#include "command_line/run.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "command_line/runs.h"
#include "crew/limits.h"
#include "crew/memory.h"
#include "crew/workers.h"
#include "io/chunks.h"
#include "io/encoding_note.h"
#include "io/failure.h"
#include "io/joined_inputs.h"
#include "io/messages.h"
#include "io/run_files.h"
#include "io/sorted_writer.h"
#include "mylib.h"
#include "sort/duplicates.h"

namespace keysort {

namespace {

constexpr char kOutputSuffix[] = ".sort";

// Where the input is opened: in the output's folder, which is its own, or
// as given; a file sorted in place, as the file it names.
bool BesideItsOutput(const Run& run) {
  return run.out.temp && !run.in_place && !run.output;
}

int InputFolder(const Run& run) {
  return BesideItsOutput(run) ? run.out.dir_fd : AT_FDCWD;
}

const char* InputName(const Run& run) {
  if (run.in_place) return run.target;
  return BesideItsOutput(run) ? NameInFolder(run.input.path) : run.input.path;
}

bool ToStandardOutput(const Run& run) {
  return strcmp(run.output ? run.output : run.input.path, "-") == 0;
}

const char* OutputPath(Run& run) {
  if (run.replaces_input) return run.target;
  if (run.output) return run.output;
  run.step.Doing(kCannotNameOutput, run.input.path);
  long length = static_cast<long>(strlen(run.input.path));
  char* path = static_cast<char*>(BigBlock(length + sizeof kOutputSuffix, 1));
  memcpy(path, run.input.path, length);
  memcpy(path + length, kOutputSuffix, sizeof kOutputSuffix);
  return path;
}

// Flushes standard output first, so that a message a library function
// printed before raising is seen before the one line on standard error. The
// temporary output goes, or the message says where it is left; an older
// output was never touched.
int Fail(Run& run, const char* reason) {
  fflush(stdout);
  const char* left = DiscardOutput(&run.out);
  ReportFailure(run.step.what, run.step.path, reason, Utf8(run), left);
  return kStatusFailure;
}

}  // namespace

void FindInPlaceTarget(Run& run, const char* path) {
  run.step.Doing(kCannotSortInPlace, path);
  run.target = static_cast<char*>(BigBlock(PATH_MAX, 1));
  struct stat info;
  if (!realpath(path, run.target) || stat(run.target, &info) != 0)
    throw Refusal{errno};
  if (!S_ISREG(info.st_mode)) throw Refusal{0, "not a regular file"};
}

void PrepareOutput(Run& run) {
  // Messages name a file sorted in place as it was given.
  const char* shown = run.input.name;
  if (ToStandardOutput(run)) {
    UseStandardOutput(&run.out);
    shown = run.out.name;
  } else {
    const char* target = run.in_place ? run.target : OutputPath(run);
    if (!run.in_place) shown = run.output ? run.output : target;
    run.step.Doing(kCannotCreateOutput, shown);
    run.out.only_copy = run.in_place || run.replaces_input;
    // The output a user named leads where its symlinks do, and a device
    // there is written; PATH.sort, which no one named, is replaced as a name.
    if (run.output && !run.replaces_input)
      CreateNamedOutput(&run.out, run.output);
    else
      CreateOutput(&run.out, target);
    if (!run.in_place) run.out.name = shown;
  }
  run.step.Doing(kCannotCreateOutput, shown);
  // The output is at most the text and a line end after it; several inputs
  // are not measured yet.
  long size = run.in_place ? run.input.length + 1
              : run.path_count > 1
                  ? -1
                  : MeasuredSize(run.input, InputFolder(run), InputName(run));
  run.block.Open(run.out.stream, size < 0 ? LONG_MAX : size + 1);
  if (run.out.over_a_file) run.block.StartWritesBackAtOnce();
}

namespace {

// Several paths as one text: where all are measured and fit, read in one
// block; where its length alone does not settle that it fits, its lines
// are counted first and it is read afresh; else read as a stream, into
// runs past the budget.
bool ReadJoinedText(Run& run) {
  long length;
  JoinedInputs* joined = OpenJoinedInputs(&run.input, run.paths, run.path_count,
                                          Utf8(run), &run.step, &length);
  if (length >= 0 && !run.budget.FitsAnyLines(length)) {
    const bool fits = JoinedFits(joined, length, run.budget);
    CloseJoinedInputs(joined);
    joined = OpenJoinedInputs(&run.input, run.paths, run.path_count, Utf8(run),
                              &run.step, &length);
    // Known to pass the budget: into runs from its first byte, as a
    // measured file that does not fit goes.
    if (!fits) {
      run.rest = JoinedStream(joined);
      return false;
    }
  }
  if (length >= 0) {
    try {
      ReadJoinedWhole(&run.input, joined, length);
    } catch (...) {
      CloseJoinedInputs(joined);
      throw;
    }
    CloseJoinedInputs(joined);
    return true;
  }
  return ReadStreamWithin(&run.input, JoinedStream(joined), &run.step,
                          &run.budget, &run.rest, &run.lines_read);
}

}  // namespace

bool ReadText(Run& run) {
  bool whole;
  if (run.path_count > 1) {
    whole = ReadJoinedText(run);
  } else {
    whole = ReadInputWithin(&run.input, InputFolder(run), InputName(run),
                            &run.step, &run.budget, &run.rest, &run.lines_read);
  }
  run.step.Doing(kCannotSort, run.input.name);
  return whole;
}

void OrderAsTheRun(const Run& run, Sorting* sorting) {
  sorting->request.collation = run.collation;
  sorting->request.unique = run.unique;
}

void DropDuplicates(Run& run) {
  if (run.unique)
    ReportDropped(run.input.name, DropDuplicateKeys(&run.sorting), Utf8(run));
}

void NoteEncoding(Run& run, const Sorting& sorting, bool quiet) {
  SayEncoding(run,
              NoteFor(sorting.records.data, sorting.records.length, Utf8(run)),
              quiet);
}

void SayEncoding(Run& run, EncodingNote note, bool quiet) {
  if (!run.strict_encoding) {
    if (!quiet) ReportNote(run.input.name, note);
    return;
  }
  run.step.Doing(kWrongEncoding, run.input.name);
  RefuseEncoding(note);
}

namespace {

// Sorted in place, a file that changed since it was read is left as it now
// is.
void RefuseAChangedInput(Run& run) {
  if (!run.in_place) return;
  run.step.Doing(kCannotReplaceInput, run.input.name);
  if (ChangedSinceRead(run.input, run.out.dir_fd, run.out.base))
    throw Refusal{0, "changed while sorting"};
}

}  // namespace

int SortInput(Run& run) {
  PrepareOutput(run);
  if (!ReadText(run)) return SortInRuns(run);
  run.sorting.request.final_line_ends = FinalLineEnds(run);
  SortText(&run.sorting, run.plan, run.mode, Text(run), TextLength(run),
           BigBlock);
  DropDuplicates(run);
  NoteEncoding(run, run.sorting);
  WriteOutput(run);
  return 0;
}

void WriteOutput(Run& run) {
  const char* name = run.in_place ? run.input.name : run.out.name;
  run.step.Doing(kWriteFailed, name);
  run.block.EndLinesWith(run.line_end);
  WriteSorted(&run.block, run.sorting);
  TakeWorkersSignals();
  PutOutputInPlace(run);
}

void PutOutputInPlace(Run& run) {
  const char* name = run.in_place ? run.input.name : run.out.name;
  // What the file in place carries is taken from it only while it is still
  // the file that was read, and it must be so still at the rename.
  RefuseAChangedInput(run);
  run.step.Doing(run.in_place         ? "cannot sort in place"
                 : run.replaces_input ? "cannot replace input"
                                      : kWriteFailed,
                 name);
  KeepReplacedFile(&run.out);
  run.step.Doing(kWriteFailed, name);
  FinishOutput(&run.out, run.input.mode);
  RefuseAChangedInput(run);
  run.step.Doing(kCannotReplaceOutput, name);
  const int unsynced = ReplaceTarget(&run.out);
  if (run.in_place || run.replaces_input)
    ReportReplaced(name, unsynced, run.out.links);
}

SpentTables::SpentTables(const Sorting* checked) {
  if (!checked) return;
  const auto count = static_cast<size_t>(checked->records.count);
  spare_[0] = {checked->wide ? static_cast<void*>(checked->wide_start)
                             : checked->records.start,
               count * (checked->wide ? sizeof(int64_t) : sizeof(int32_t))};
  spare_[1] = {checked->records.key_length, count * sizeof(int32_t)};
}

void* SpentTables::operator()(long count, long size) {
  const auto bytes = static_cast<size_t>(count) * static_cast<size_t>(size);
  for (TableSpan& spare : spare_) {
    if (!spare.begin || spare.bytes != bytes) continue;
    void* block = spare.begin;
    spare.begin = nullptr;
    return memset(block, 0, bytes);
  }
  return BigBlock(count, size);
}

int32_t CheckAfterALook(Run& run, Sorting* checked, int64_t length) {
  const BigBlockMark mark = MarkBigBlocks();
  const bool in_order =
      FirstLinesInOrder(run.mode, *checked->request.collation, Text(run),
                        length, run.plan, BigBlock);
  ReleaseBigBlocksAfter(mark);
  // Small blocks freed stay resident in the allocator's heap until trimmed.
  malloc_trim(0);
  if (!in_order) return -1;
  return CheckText(checked, run.plan, run.mode, Text(run), length, BigBlock);
}

const char* LineText(const Sorting& sorting, int32_t r) {
  return reinterpret_cast<const char*>(sorting.Line(r));
}

size_t LineLength(const Sorting& sorting, int32_t r) {
  return static_cast<size_t>(sorting.LineEnd(r) - 1 - sorting.Start(r));
}

int RunOnFile(const Options& options, const char* path, int (*work)(Run&)) {
  // Static, so that the blocks it holds stay reachable until the process
  // ends, as leak checkers expect of blocks that are never freed.
  static Run run;
  CloseOutput(&run.out);
  run.rest.reset();
  ReleaseInput(&run.input);
  ReleaseBigBlocks();
  run = Run{};
  run.mode = options.utf8 ? KeyMode::kUtf8 : KeyMode::kBytes;
  run.collation = options.collation;
  run.in_place = options.in_place;
  run.unique = options.unique;
  run.diff = options.diff;
  run.strict_encoding = options.strict_encoding;
  run.output = options.output;
  if (options.output) {
    run.paths = options.paths;
    run.path_count = options.path_count;
  }
  OrderAsTheRun(run, &run.sorting);
  run.plan = PlanThreads(options.threads);
  run.budget = MakeBudget(Purpose::kSort, run.mode, *run.collation,
                          options.memory, MemoryLimit(run.plan.Most()));
  run.temporary_folder = TemporaryFolder(options.temporary_directory);
  NameInput(&run.input, path);
  run.input.plan = &run.plan;
  try {
    return work(run);
  } catch (char code) {
    return Fail(run, ReasonFor(code, errno));
  } catch (const Refusal& refusal) {
    return Fail(run, refusal.reason ? refusal.reason : strerror(refusal.error));
  } catch (const TooManyLines&) {
    static char reason[64];
    snprintf(reason, sizeof reason, "more than %lld lines",
             static_cast<long long>(kMaxLines));
    run.step.Doing(kInputTooLarge, run.input.name);
    return Fail(run, reason);
  } catch (const LineTooLong& line) {
    static char reason[64];
    snprintf(reason, sizeof reason, "a line longer than %lld MiB",
             static_cast<long long>(line.longest >> 20));
    run.step.Doing(kInputTooLarge, run.input.name);
    return Fail(run, reason);
  }
}

}  // namespace keysort
