// keysort: sorts the lines of a headword file by their collated keys.
//
// `keysort PATH` reads PATH whole, drops every carriage return, orders the
// lines stably by the key at their start (up to "=" or "[", at most 100
// characters, compared through the collation table) and puts them in
// PATH.sort, which is whole or untouched. `-` reads standard input and
// writes standard output; `--check` only says whether the lines are in
// order; `--utf8` weighs UTF-8 characters as their KOI8-R forms weigh.
// Any failure ends the run with one line on standard error and status 2.
#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "big_block.h"
#include "failure.h"
#include "input.h"
#include "line_writer.h"
#include "messages.h"
#include "mylib.h"
#include "options.h"
#include "output_file.h"
#include "sort_setup.h"

namespace {

constexpr int kStatusDisorder = 1;
constexpr int kStatusFailure = 2;
constexpr char kOutputSuffix[] = ".sort";

// What the run is doing and what a failure must undo. Every block is held
// here from the moment it exists and is never freed.
struct Run {
  KeyMode mode = KeyMode::kBytes;
  bool utf8_messages = false;
  Input input;
  char* output_path = nullptr;
  Sorting sorting;
  OutputFile out;
  LineBlock block;
  Step step;
};

// Where the input is opened: in the output's folder, which is its own, or
// as given.
int InputFolder(const Run& run) {
  return run.out.temp ? run.out.dir_fd : AT_FDCWD;
}

char* OutputPath(Run& run) {
  run.step.Doing("cannot name output", run.input.path);
  long length = static_cast<long>(strlen(run.input.path));
  char* path = static_cast<char*>(Calloc(length + sizeof kOutputSuffix, 1));
  memcpy(path, run.input.path, length);
  memcpy(path + length, kOutputSuffix, sizeof kOutputSuffix);
  return path;
}

// Standard output for standard input; else the temporary file beside
// PATH.sort. Both, and the block the lines are gathered in, are made before
// the input is read, so that an output that cannot be made fails at once.
void PrepareOutput(Run& run) {
  if (strcmp(run.input.path, "-") == 0) {
    UseStandardOutput(&run.out);
  } else {
    run.output_path = OutputPath(run);
    run.step.Doing("cannot create output", run.output_path);
    CreateOutput(&run.out, run.output_path);
  }
  run.step.Doing("cannot create output", run.out.name);
  // The output is at most the text and a line feed after it.
  long size = MeasuredSize(run.input, InputFolder(run));
  run.block.Open(run.out.stream, size < 0 ? LONG_MAX : size + 1);
}

unsigned char* Text(Run& run) {
  return reinterpret_cast<unsigned char*>(run.input.data);
}

int32_t TextLength(const Run& run) {
  return static_cast<int32_t>(run.input.length);
}

void WriteOutput(Run& run) {
  run.step.Doing("write failed", run.out.name);
  WriteSorted(&run.block, run.sorting);
  FinishOutput(&run.out, run.input.mode);
  run.step.Doing("cannot replace output", run.out.name);
  ReplaceTarget(&run.out);
}

int SortInput(Run& run) {
  PrepareOutput(run);
  ReadInput(&run.input, InputFolder(run), &run.step);
  run.step.Doing("cannot sort", run.input.name);
  SortText(&run.sorting, run.mode, Text(run), TextLength(run), BigBlock);
  WriteOutput(run);
  return 0;
}

// Silent with status 0 when no line's key sorts before the key of the line
// above it; else names the first such line and returns kStatusDisorder.
int CheckOrder(Run& run) {
  ReadInput(&run.input, AT_FDCWD, &run.step);
  run.step.Doing("cannot sort", run.input.name);
  int32_t r =
      CheckText(&run.sorting, run.mode, Text(run), TextLength(run), BigBlock);
  const Records& records = run.sorting.records;
  if (r == records.count) return 0;
  fflush(stdout);
  ReportDisorder(run.input.name, r + 1L,
                 reinterpret_cast<const char*>(records.Line(r)),
                 records.LineEnd(r) - 1 - records.start[r], run.utf8_messages);
  return kStatusDisorder;
}

const char* Reason(char code, int error) {
  if (code == kNoMemory) return "out of memory";
  if (error != 0) return strerror(error);
  if (code == kShortRead) return "file ended early";
  if (code == kShortWrite) return "short write";
  return "size out of range";
}

// Flushes standard output first, so that a message a library function
// printed before raising is seen before the one line on standard error. The
// temporary output goes, or the message says where it is left; an older
// output was never touched.
int Fail(Run& run, const char* reason) {
  fflush(stdout);
  const char* left = DiscardOutput(&run.out);
  ReportFailure(run.step.what, run.step.path, reason, run.utf8_messages, left);
  return kStatusFailure;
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
  Options options = ParseOptions(argc, argv);
  switch (options.action) {
    case Options::Action::kNoArgument:
      printf("\n Input file missing");
      return 0;
    case Options::Action::kHelp:
      return PrintAndExit(kHelpText);
    case Options::Action::kVersion:
      return PrintAndExit("keysort " KEYSORT_VERSION "\n");
    case Options::Action::kMissingPath:
      fprintf(stderr, "keysort: missing path after %s\n", options.last_option);
      return kStatusFailure;
    case Options::Action::kRun:
      break;
  }
  // Static, so that the blocks it holds stay reachable until the process
  // ends, as leak checkers expect of blocks that are never freed.
  static Run run;
  run.mode = options.utf8 ? KeyMode::kUtf8 : KeyMode::kBytes;
  run.utf8_messages = options.utf8;
  NameInput(&run.input, options.path);
  try {
    return options.check ? CheckOrder(run) : SortInput(run);
  } catch (char code) {
    return Fail(run, Reason(code, errno));
  } catch (int) {
    return Fail(run, strerror(errno));
  } catch (const Refusal& refusal) {
    return Fail(run, strerror(refusal.error));
  }
}
