// One file's job and the steps its kinds share.
#include "command_line/job.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "crew/limits.h"
#include "crew/memory.h"
#include "crew/trace.h"
#include "crew/workers.h"
#include "io/encoding_note.h"
#include "io/failure.h"
#include "io/joined_inputs.h"
#include "io/messages.h"
#include "io/sorted_writer.h"
#include "mylib.h"
#include "runs/chunks.h"
#include "runs/run_files.h"
#include "runs/runs.h"
#include "sort/duplicates.h"

namespace keysort {

namespace {

constexpr char kOutputSuffix[] = ".sort";

// Where the input is opened: in the output's folder, which is its own, or
// as given; a file sorted in place, as the file it names.
bool BesideItsOutput(const Job& job) {
  return job.out.temp && !job.in_place && !job.output;
}

int InputFolder(const Job& job) {
  return BesideItsOutput(job) ? job.out.dir_fd : AT_FDCWD;
}

const char* InputName(const Job& job) {
  if (job.in_place) return job.target;
  return BesideItsOutput(job) ? NameInFolder(job.input.path) : job.input.path;
}

bool ToStandardOutput(const Job& job) {
  return IsStandardInput(job.output ? job.output : job.input.path);
}

const char* OutputPath(Job& job) {
  if (job.replaces_input) return job.target;
  if (job.output) return job.output;
  job.step.Doing(kCannotNameOutput, job.input.path);
  long length = static_cast<long>(strlen(job.input.path));
  char* path = static_cast<char*>(BigBlock(length + sizeof kOutputSuffix, 1));
  memcpy(path, job.input.path, length);
  memcpy(path + length, kOutputSuffix, sizeof kOutputSuffix);
  return path;
}

// Flushes standard output first, so that a message a library function
// printed before raising is seen before the one line on standard error. The
// temporary output goes, or the message says where it is left; an older
// output was never touched.
int Fail(Job& job, const char* reason) {
  fflush(stdout);
  const char* left = DiscardOutput(&job.out);
  ReportFailure(job.step.what, job.step.path, reason, Utf8(job), left);
  return kStatusFailure;
}

}  // namespace

void FindInPlaceTarget(Job& job, const char* path) {
  job.step.Doing(kCannotSortInPlace, path);
  job.target = static_cast<char*>(BigBlock(PATH_MAX, 1));
  struct stat info;
  if (!realpath(path, job.target) || stat(job.target, &info) != 0)
    throw Refusal{errno};
  if (!S_ISREG(info.st_mode)) throw Refusal{0, "not a regular file"};
}

void PrepareOutput(Job& job) {
  // Messages name a file sorted in place as it was given.
  const char* shown = job.input.name;
  if (ToStandardOutput(job)) {
    UseStandardOutput(&job.out);
    shown = job.out.name;
  } else {
    const char* target = job.in_place ? job.target : OutputPath(job);
    if (!job.in_place) shown = job.output ? job.output : target;
    job.step.Doing(kCannotCreateOutput, shown);
    job.out.only_copy = job.in_place || job.replaces_input;
    // The output a user named leads where its symlinks do, and a device
    // there is written; PATH.sort, which no one named, is replaced as a name.
    if (job.output && !job.replaces_input)
      CreateNamedOutput(&job.out, job.output);
    else
      CreateOutput(&job.out, target);
    if (!job.in_place) job.out.name = shown;
  }
  job.step.Doing(kCannotCreateOutput, shown);
  // The output is at most the text and a line end after it; several inputs
  // are not measured yet.
  long size = job.in_place ? job.input.length + 1
              : job.path_count > 1
                  ? -1
                  : MeasuredSize(job.input, InputFolder(job), InputName(job));
  job.block.Open(job.out.stream, size < 0 ? LONG_MAX : size + 1);
  if (job.out.over_a_file) job.block.StartWritesBackAtOnce();
}

namespace {

// Several paths as one text: where all are measured and fit, read in one
// block; where its length alone does not settle that it fits, its lines
// are counted first and it is read afresh; else read as a stream, into
// runs past the budget.
bool ReadJoinedText(Job& job) {
  long length;
  JoinedInputs* joined = OpenJoinedInputs(&job.input, job.paths, job.path_count,
                                          Utf8(job), &job.step, &length);
  if (length >= 0 && !job.settings.budget.FitsAnyLines(length)) {
    const bool fits = JoinedFits(joined, length, job.settings.budget);
    CloseJoinedInputs(joined);
    joined = OpenJoinedInputs(&job.input, job.paths, job.path_count, Utf8(job),
                              &job.step, &length);
    // Known to pass the budget: into runs from its first byte, as a
    // measured file that does not fit goes.
    if (!fits) {
      job.rest = JoinedStream(joined);
      return false;
    }
  }
  if (length >= 0) {
    try {
      ReadJoinedWhole(&job.input, joined, length);
    } catch (...) {
      CloseJoinedInputs(joined);
      throw;
    }
    CloseJoinedInputs(joined);
    return true;
  }
  return ReadStreamWithin(&job.input, JoinedStream(joined), &job.step,
                          &job.settings.budget, &job.rest, &job.lines_read);
}

}  // namespace

bool ReadText(Job& job) {
  bool whole;
  if (job.path_count > 1) {
    whole = ReadJoinedText(job);
  } else {
    whole =
        ReadInputWithin(&job.input, InputFolder(job), InputName(job), &job.step,
                        &job.settings.budget, &job.rest, &job.lines_read);
  }
  job.step.Doing(kCannotSort, job.input.name);
  return whole;
}

PastMemory PastMemoryOf(Job& job) {
  PastMemory text;
  text.settings = &job.settings;
  text.input = &job.input;
  text.rest = job.rest.get();
  text.lines_read = job.lines_read;
  text.step = &job.step;
  text.block = &job.block;
  text.output_name = job.out.name;
  text.in_place = job.in_place;
  text.final_line_ends = FinalLineEnds(job);
  return text;
}

int SortPastMemory(Job& job) {
  const RunsSorted sorted =
      SortInRuns(PastMemoryOf(job), [&job](EncodingNote note) {
        job.rest.reset();
        ReleaseInput(&job.input);
        // Refused before a line is written, where the encoding is strict.
        if (job.settings.strict_encoding) SayEncoding(job, note);
      });
  if (job.settings.unique)
    ReportDropped(job.input.name, sorted.dropped, Utf8(job));
  if (!job.settings.strict_encoding) SayEncoding(job, sorted.note);
  PutOutputInPlace(job);
  return 0;
}

void DropDuplicates(Job& job) {
  if (job.settings.unique)
    ReportDropped(job.input.name, DropDuplicateKeys(&job.sorting), Utf8(job));
}

void NoteEncoding(Job& job, const Sorting& sorting, bool quiet) {
  SayEncoding(job,
              NoteOnCrew(sorting.records.data, sorting.records.length,
                         sorting.crew.ranges, Utf8(job)),
              quiet);
}

void SayEncoding(Job& job, EncodingNote note, bool quiet) {
  if (!job.settings.strict_encoding) {
    if (!quiet) ReportNote(job.input.name, note);
    return;
  }
  job.step.Doing(kWrongEncoding, job.input.name);
  RefuseEncoding(note);
}

namespace {

// Sorted in place, a file that changed since it was read is left as it now
// is.
void RefuseAChangedInput(Job& job) {
  if (!job.in_place) return;
  job.step.Doing(kCannotReplaceInput, job.input.name);
  if (ChangedSinceRead(job.input, job.out.dir_fd, job.out.base))
    throw Refusal{0, "changed while sorting"};
}

}  // namespace

int SortInput(Job& job) {
  PrepareOutput(job);
  if (!ReadText(job)) return SortPastMemory(job);
  job.sorting.request.final_line_ends = FinalLineEnds(job);
  SortText(&job.sorting, job.settings.plan, job.settings.mode, Text(job),
           TextLength(job), BigBlock);
  DropDuplicates(job);
  NoteEncoding(job, job.sorting);
  WriteOutput(job);
  return 0;
}

void WriteOutput(Job& job) {
  const char* name = job.in_place ? job.input.name : job.out.name;
  job.step.Doing(kWriteFailed, name);
  job.block.EndLinesWith(job.line_end);
  WriteSorted(&job.block, job.sorting);
  TakeWorkersSignals();
  PutOutputInPlace(job);
}

void PutOutputInPlace(Job& job) {
  const TracePhase noted("put in place");
  const char* name = job.in_place ? job.input.name : job.out.name;
  // What the file in place carries is taken from it only while it is still
  // the file that was read, and it must be so still at the rename.
  RefuseAChangedInput(job);
  job.step.Doing(job.in_place         ? "cannot sort in place"
                 : job.replaces_input ? "cannot replace input"
                                      : kWriteFailed,
                 name);
  KeepReplacedFile(&job.out);
  job.step.Doing(kWriteFailed, name);
  FinishOutput(&job.out, job.input.mode);
  RefuseAChangedInput(job);
  job.step.Doing(kCannotReplaceOutput, name);
  const int unsynced = ReplaceTarget(&job.out);
  if (job.in_place || job.replaces_input)
    ReportReplaced(name, unsynced, job.out.links);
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

int32_t CheckAfterALook(Job& job, Sorting* checked, int64_t length) {
  const BigBlockMark mark = MarkBigBlocks();
  const bool in_order =
      FirstLinesInOrder(job.settings.mode, *checked->request.collation,
                        Text(job), length, job.settings.plan, BigBlock);
  ReleaseBigBlocksAfter(mark);
  // Small blocks freed stay resident in the allocator's heap until trimmed.
  malloc_trim(0);
  if (!in_order) return -1;
  return CheckText(checked, job.settings.plan, job.settings.mode, Text(job),
                   length, BigBlock);
}

Settings MakeSettings(const Options& options) {
  Settings settings;
  settings.mode = options.utf8 ? KeyMode::kUtf8 : KeyMode::kBytes;
  settings.collation = options.collation;
  settings.unique = options.unique;
  settings.strict_encoding = options.strict_encoding;
  settings.plan = PlanThreads(options.threads);
  settings.temporary_folder = TemporaryFolder(options.temporary_directory);
  return settings;
}

int WorkOnFile(const Options& options, const Settings& settings,
               const char* path, int (*work)(Job&)) {
  // Static, so that the blocks it holds stay reachable until the process
  // ends, as leak checkers expect of blocks that are never freed.
  static Job job;
  CloseOutput(&job.out);
  job.rest.reset();
  ReleaseInput(&job.input);
  ReleaseBigBlocks();
  job = Job{};
  job.settings = settings;
  job.in_place = options.in_place;
  job.diff = options.diff;
  job.output = options.output;
  if (options.output) {
    job.paths = options.paths;
    job.path_count = options.path_count;
  }
  OrderAsTheJob(job, &job.sorting);
  // After the blocks of the file before are released, so that an
  // address-space limit is measured against what is mapped now.
  job.settings.budget =
      MakeBudget(Purpose::kSort, settings.mode, *settings.collation,
                 options.memory, MemoryLimit(settings.plan.Most()));
  NameInput(&job.input, path);
  job.input.plan = &job.settings.plan;
  try {
    return work(job);
  } catch (char code) {
    return Fail(job, ReasonFor(code, errno));
  } catch (const Refusal& refusal) {
    return Fail(job, refusal.reason ? refusal.reason : strerror(refusal.error));
  } catch (const TooManyLines&) {
    static char reason[64];
    snprintf(reason, sizeof reason, "more than %lld lines",
             static_cast<long long>(kMaxLines));
    job.step.Doing(kInputTooLarge, job.input.name);
    return Fail(job, reason);
  } catch (const LineTooLong& line) {
    static char reason[64];
    snprintf(reason, sizeof reason, "a line longer than %lld MiB",
             static_cast<long long>(line.longest >> 20));
    job.step.Doing(kInputTooLarge, job.input.name);
    return Fail(job, reason);
  }
}

}  // namespace keysort
