// keysort: sorts the lines of a headword file by their collated keys.
//
// `keysort PATH` reads PATH whole, drops every carriage return, orders the
// lines stably by the key at their start (up to "=" or "[", at most 100
// characters, compared through the collation table) and puts them in
// PATH.sort, which is whole or untouched. `-` reads standard input and
// writes standard output; `--check` only says whether each file's lines are
// in order; `--in-place` sorts each file into itself; `--utf8` weighs UTF-8
// characters as their KOI8-R forms weigh. A failure ends that file's work
// with one line on standard error, and the run with status 2.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "big_block.h"
#include "encoding_note.h"
#include "failure.h"
#include "input.h"
#include "line_writer.h"
#include "messages.h"
#include "misplaced.h"
#include "mylib.h"
#include "options.h"
#include "output_file.h"
#include "sort_setup.h"
#include "sorted_writer.h"
#include "standard_streams.h"

namespace {

constexpr int kStatusDisorder = 1;
constexpr int kStatusFailure = 2;
constexpr char kOutputSuffix[] = ".sort";

// One file's work, what it is doing and what a failure must undo. Every
// block is held here, or by BigBlock, from the moment it exists.
struct Run {
  KeyMode mode = KeyMode::kBytes;
  bool in_place = false;
  bool unique = false;
  Input input;
  Sorting sorting;
  OutputFile out;
  LineBlock block;
  Step step;
  // In place: the file it names, and the line end its lines keep.
  char* target = nullptr;
  LineEnd line_end = LineEnd::kLf;
};

bool Utf8(const Run& run) { return run.mode == KeyMode::kUtf8; }

// Where the input is opened: in the output's folder, which is its own, or
// as given; a file sorted in place, as the file it names.
int InputFolder(const Run& run) {
  return run.out.temp && !run.in_place ? run.out.dir_fd : AT_FDCWD;
}

const char* InputName(const Run& run) {
  if (run.in_place) return run.target;
  return run.out.temp ? NameInFolder(run.input.path) : run.input.path;
}

char* OutputPath(Run& run) {
  run.step.Doing("cannot name output", run.input.path);
  long length = static_cast<long>(strlen(run.input.path));
  char* path = static_cast<char*>(BigBlock(length + sizeof kOutputSuffix, 1));
  memcpy(path, run.input.path, length);
  memcpy(path + length, kOutputSuffix, sizeof kOutputSuffix);
  return path;
}

// The file a path in place names: a symlink is followed, and the file it
// names is replaced in its own folder. Only a regular file will do.
void FindInPlaceTarget(Run& run) {
  run.step.Doing("cannot sort in place", run.input.path);
  run.target = static_cast<char*>(BigBlock(PATH_MAX, 1));
  struct stat info;
  if (!realpath(run.input.path, run.target) || stat(run.target, &info) != 0)
    throw Refusal{errno};
  if (!S_ISREG(info.st_mode)) throw Refusal{0, "not a regular file"};
}

// Standard output for standard input; else the temporary file beside the
// target. Both, and the block the lines are gathered in, are made before the
// input is sorted, and PATH.sort's before it is read, so that an output that
// cannot be made fails at once.
void PrepareOutput(Run& run) {
  // Messages name a file sorted in place as it was given.
  const char* shown = run.input.name;
  if (strcmp(run.input.path, "-") == 0) {
    UseStandardOutput(&run.out);
    shown = run.out.name;
  } else {
    const char* target = run.in_place ? run.target : OutputPath(run);
    if (!run.in_place) shown = target;
    run.step.Doing("cannot create output", shown);
    run.out.only_copy = run.in_place;
    CreateOutput(&run.out, target);
  }
  run.step.Doing("cannot create output", shown);
  // The output is at most the text and a line end after it.
  long size = run.in_place
                  ? run.input.length + 1
                  : MeasuredSize(run.input, InputFolder(run), InputName(run));
  run.block.Open(run.out.stream, size < 0 ? LONG_MAX : size + 1);
}

void ReadText(Run& run) {
  ReadInput(&run.input, InputFolder(run), InputName(run), &run.step);
  run.step.Doing("cannot sort", run.input.name);
}

unsigned char* Text(Run& run) {
  return reinterpret_cast<unsigned char*>(run.input.data);
}

int32_t TextLength(const Run& run) {
  return static_cast<int32_t>(run.input.length);
}

void NoteEncoding(const Run& run, const Records& records) {
  ReportEncodingNote(run.input.name, records.data, records.length, Utf8(run));
}

void WriteOutput(Run& run) {
  const char* name = run.in_place ? run.input.name : run.out.name;
  run.step.Doing("write failed", name);
  run.block.EndLinesWith(run.line_end);
  WriteSorted(&run.block, run.sorting);
  run.step.Doing(run.in_place ? "cannot sort in place" : "write failed", name);
  KeepReplacedFile(&run.out);
  run.step.Doing("write failed", name);
  FinishOutput(&run.out, run.input.mode);
  if (run.in_place) {
    run.step.Doing("cannot replace input", name);
    if (ChangedSinceRead(run.input, run.out.dir_fd, run.out.base))
      throw Refusal{0, "changed while sorting"};
  }
  run.step.Doing("cannot replace output", name);
  const int unsynced = ReplaceTarget(&run.out);
  if (run.in_place) ReportReplaced(name, unsynced, run.out.links);
}

int SortInput(Run& run) {
  PrepareOutput(run);
  ReadText(run);
  SortText(&run.sorting, run.mode, Text(run), TextLength(run), BigBlock);
  if (run.unique) DropDuplicateKeys(&run.sorting);
  NoteEncoding(run, run.sorting.records);
  WriteOutput(run);
  return 0;
}

// What a sort in place finds before it sorts: whether the file is in order
// and would be written back to the byte, and is left alone. Where the whole
// text was checked, the check left it without its carriage returns: the
// sort then takes `length` bytes of it, and `line_end` is the one its lines
// had.
struct Look {
  bool as_it_is = false;
  bool checked = false;
  int32_t length = 0;
  LineEnd line_end = LineEnd::kLf;
};

// Finds it for the cost of a check: a text whose first lines are out of
// order is not checked further.
Look LookInPlace(Run& run) {
  Look look;
  look.length = TextLength(run);
  if (!FirstLinesInOrder(run.mode, Text(run), look.length, BigBlock))
    return look;
  Sorting checked;
  checked.threads = run.sorting.threads;
  checked.unique = run.unique;
  const int32_t r =
      CheckText(&checked, run.mode, Text(run), look.length, BigBlock);
  const Records& records = checked.records;
  look.checked = true;
  look.as_it_is = r == records.count && WritesBackAsItIs(checked);
  look.length = CheckedTextLength(checked);
  look.line_end = KeptLineEnd(checked);
  if (look.as_it_is) NoteEncoding(run, records);
  return look;
}

// A file in order whose bytes would not change is left as it is; any other
// is sorted through a temporary file that replaces it.
int SortInPlace(Run& run) {
  FindInPlaceTarget(run);
  ReadText(run);
  const Look look = LookInPlace(run);
  if (look.as_it_is) return 0;
  // Replacing the name needs only the folder; changing the file, as the
  // caller asks, needs the file's own permission.
  run.step.Doing("cannot sort in place", run.input.name);
  if (faccessat(AT_FDCWD, run.target, W_OK, AT_EACCESS) != 0)
    throw Refusal{errno};
  PrepareOutput(run);
  run.step.Doing("cannot sort", run.input.name);
  run.sorting.final_line_ends = true;
  SortText(&run.sorting, run.mode, Text(run), look.length, BigBlock);
  if (run.unique) DropDuplicateKeys(&run.sorting);
  run.line_end = look.checked ? look.line_end : KeptLineEnd(run.sorting);
  NoteEncoding(run, run.sorting.records);
  WriteOutput(run);
  return 0;
}

const char* LineText(const Records& records, int32_t r) {
  return reinterpret_cast<const char*>(records.Line(r));
}

size_t LineLength(const Records& records, int32_t r) {
  return records.LineEnd(r) - 1 - records.start[r];
}

// Names every line off a longest run of lines in order, in file order, and
// where it belongs, then how many they are: the first `length` bytes of the
// text, as read or as a check left them, are sorted for that. Notes the
// encoding first where `note` says, as a check would have.
void ReportEveryMisplaced(Run& run, int32_t length, bool note) {
  run.sorting.final_line_ends = true;
  SortText(&run.sorting, run.mode, Text(run), length, BigBlock);
  const Records& records = run.sorting.records;
  if (note) NoteEncoding(run, records);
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
      ReportDuplicate(run.input.name, r + 1L, LineText(records, r),
                      LineLength(records, r), Utf8(run), first_of[r] + 1L);
      ++duplicates;
    } else if (belongs[r] != r) {
      ReportMisplaced(run.input.name, r + 1L, LineText(records, r),
                      LineLength(records, r), Utf8(run), belongs[r] + 1L);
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
  checked.threads = run.sorting.threads;
  checked.unique = run.unique;
  int32_t r =
      CheckText(&checked, run.mode, Text(run), TextLength(run), BigBlock);
  if (check != Options::Check::kQuiet) NoteEncoding(run, checked.records);
  const Records& records = checked.records;
  if (r == records.count) return 0;
  fflush(stdout);
  const int32_t first = run.unique ? DuplicatedRecord(checked, r) : -1;
  if (check == Options::Check::kFirst && first >= 0)
    ReportDuplicate(run.input.name, r + 1L, LineText(records, r),
                    LineLength(records, r), Utf8(run), first + 1L);
  else if (check == Options::Check::kFirst)
    ReportDisorder(run.input.name, r + 1L, LineText(records, r),
                   LineLength(records, r), Utf8(run));
  else if (check == Options::Check::kAll)
    ReportEveryMisplaced(run, CheckedTextLength(checked), false);
  return kStatusDisorder;
}

int CheckFirst(Run& run) { return CheckOrder(run, Options::Check::kFirst); }
int CheckAll(Run& run) { return CheckOrder(run, Options::Check::kAll); }
int CheckQuietly(Run& run) { return CheckOrder(run, Options::Check::kQuiet); }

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

// One file's work, from a fresh run; the blocks of the file before are
// released first. Returns its status.
int Work(const Options& options, const char* path, int (*work)(Run&)) {
  // Static, so that the blocks it holds stay reachable until the process
  // ends, as leak checkers expect of blocks that are never freed.
  static Run run;
  CloseOutput(&run.out);
  ReleaseInput(&run.input);
  ReleaseBigBlocks();
  run = Run{};
  run.mode = options.utf8 ? KeyMode::kUtf8 : KeyMode::kBytes;
  run.in_place = options.in_place;
  run.unique = options.unique;
  run.sorting.threads = options.threads;
  NameInput(&run.input, path);
  run.input.threads = options.threads;
  try {
    return work(run);
  } catch (char code) {
    return Fail(run, ReasonFor(code, errno));
  } catch (int) {
    return Fail(run, strerror(errno));
  } catch (const Refusal& refusal) {
    return Fail(run, refusal.reason ? refusal.reason : strerror(refusal.error));
  }
}

// Every path in turn: 2 if any failed, else 1 if any was out of order.
int WorkOnEach(const Options& options, int (*work)(Run&)) {
  int status = 0;
  for (int i = 0; i < options.path_count; ++i) {
    const char* path = options.paths[i];
    if (options.in_place && strcmp(path, "-") == 0) {
      ReportLine("--in-place needs a file: ", "standard input", "");
      status = kStatusFailure;
      continue;
    }
    status = std::max(status, Work(options, path, work));
  }
  return status;
}

// Prints an option's text; a failed write is an error like any other.
int PrintAndExit(const char* text) {
  if (fputs(text, stdout) == EOF || fflush(stdout) != 0) {
    ReportFailure("write failed", "standard output", strerror(errno), false);
    return kStatusFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!FillClosedStandardStreams()) {
    ReportFailure("cannot open", "/dev/null", strerror(errno), false);
    return kStatusFailure;
  }
  Options options = ParseOptions(argc, argv);
  switch (options.action) {
    case Options::Action::kNoArgument:
      printf("\n Input file missing");
      return 0;
    case Options::Action::kHelp:
      return PrintAndExit(kHelpText);
    case Options::Action::kVersion:
      return PrintAndExit(kVersionText);
    case Options::Action::kMistake:
      ReportMistake(options);
      return kStatusFailure;
    case Options::Action::kRun:
      break;
  }
  switch (options.check) {
    case Options::Check::kFirst:
      return WorkOnEach(options, CheckFirst);
    case Options::Check::kAll:
      return WorkOnEach(options, CheckAll);
    case Options::Check::kQuiet:
      return WorkOnEach(options, CheckQuietly);
    case Options::Check::kNone:
      break;
  }
  if (options.in_place) return WorkOnEach(options, SortInPlace);
  ReportIgnoredOperands(options);
  return Work(options, options.paths[0], SortInput);
}
