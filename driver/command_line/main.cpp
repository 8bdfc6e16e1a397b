// keysort: sorts the lines of a headword file by their collated keys.
//
// `keysort PATH` reads PATH whole, drops every carriage return, orders the
// lines stably by the key at their start (up to "=" or "[", at most 100
// characters, compared through the collation table) and puts them in
// PATH.sort, which is whole or untouched. `-` reads standard input and
// writes standard output; `--check` only says whether each file's lines are
// in order, as text or as annotations a CI shows; `--diff` writes the diff
// that sorts each one; `--in-place` sorts each file into itself; `--utf8`
// weighs UTF-8 characters as their KOI8-R forms weigh. A failure ends that
// file's work with one line on standard error, and the process with status 2.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line/alphabet_option.h"
#include "command_line/check_job.h"
#include "command_line/in_place.h"
#include "command_line/job.h"
#include "command_line/keys_job.h"
#include "command_line/options.h"
#include "command_line/output_job.h"
#include "crew/memory.h"
#include "crew/trace.h"
#include "io/failure.h"
#include "io/input.h"
#include "io/messages.h"
#include "io/standard_streams.h"
#include "mylib.h"
#include "runs/runs.h"

namespace keysort {
namespace {

// Every path in turn: 2 if any failed, else 1 if any was out of order.
int WorkOnEach(const Options& options, const Settings& settings,
               int (*work)(Job&)) {
  int status = 0;
  for (int i = 0; i < options.path_count; ++i) {
    const char* path = options.paths[i];
    if (options.in_place && IsStandardInput(path)) {
      ReportLine("--in-place needs a file: ", "standard input", "");
      status = kStatusFailure;
      continue;
    }
    status = std::max(status, WorkOnFile(options, settings, path, work));
  }
  return status;
}

// Prints an option's text; a failed write is an error like any other.
int PrintAndExit(const char* text) {
  if (fputs(text, stdout) == EOF || fflush(stdout) != 0) {
    ReportFailure(kWriteFailed, "standard output", strerror(errno), false);
    return kStatusFailure;
  }
  return 0;
}

// What the command line asks that needs no file: the note on a missing
// argument, the help, the version or a usage error.
int Answer(const Options& options) {
  switch (options.action) {
    case Options::Action::kNoArgument:
      printf("\n Input file missing");
      return 0;
    case Options::Action::kHelp:
      return PrintAndExit(HelpText());
    case Options::Action::kVersion:
      return PrintAndExit(kVersionText);
    case Options::Action::kMistake:
      ReportMistake(options);
      return kStatusFailure;
    case Options::Action::kRun:
      break;
  }
  return kStatusFailure;
}

// The files' work, on the settings made once from the options: each checked
// or diffed, sorted in place or keyed, or the first one sorted.
int WorkOnFiles(const Options& options) {
  if (options.format == Options::Format::kGithub) WriteFindingsAsAnnotations();
  const Settings settings = MakeSettings(options);
  switch (options.check) {
    case Options::Check::kFirst:
      return WorkOnEach(options, settings, CheckFirst);
    case Options::Check::kAll:
      return WorkOnEach(options, settings, CheckAll);
    case Options::Check::kQuiet:
      return WorkOnEach(options, settings, CheckQuietly);
    case Options::Check::kNone:
      break;
  }
  // --diff alone checks quietly: the diff says it all.
  if (options.diff) return WorkOnEach(options, settings, CheckQuietly);
  if (options.in_place) return WorkOnEach(options, settings, SortInPlace);
  if (options.output)
    return WorkOnFile(options, settings, options.paths[0],
                      options.merge ? MergeIntoOutput : SortIntoOutput);
  if (options.keys)
    return WorkOnFile(options, settings, options.paths[0], WriteKeys);
  ReportIgnoredOperands(options);
  return WorkOnFile(options, settings, options.paths[0], SortInput);
}

// With KEYSORT_TRACE=FILE, the timeline's file, made before any work so
// that one that cannot be made fails at once; null without, or where it
// failed (`*failed` then set).
FILE* OpenTrace(bool* failed) {
  const char* path = TraceFile();
  if (!path) return nullptr;
  try {
    FILE* trace = Fopen(path, "w");
    StartTrace();
    return trace;
  } catch (char code) {
    ReportFailure("cannot write trace", path, ReasonFor(code, errno), false);
    *failed = true;
    return nullptr;
  }
}

// Writes the timeline and closes its file: 2 where that failed, else
// `status`.
int CloseTrace(FILE* trace, int status) {
  if (!trace) return status;
  try {
    WriteTrace(trace);
  } catch (char code) {
    const char* reason = ReasonFor(code, errno);
    fclose(trace);
    ReportFailure("cannot write trace", TraceFile(), reason, false);
    return kStatusFailure;
  }
  if (fclose(trace) != 0) {
    ReportFailure("cannot write trace", TraceFile(), strerror(errno), false);
    return kStatusFailure;
  }
  return status;
}

}  // namespace
}  // namespace keysort

int main(int argc, char** argv) {
  using namespace keysort;
  if (!PrepareStandardStreams()) {
    ReportFailure("cannot open", "/dev/null", strerror(errno), false);
    return kStatusFailure;
  }
  Options options = ParseOptions(argc, argv);
  bool trace_failed = false;
  FILE* trace = options.action == Options::Action::kRun
                    ? OpenTrace(&trace_failed)
                    : nullptr;
  const int status = CloseTrace(
      trace, options.action != Options::Action::kRun ? Answer(options)
             : trace_failed                          ? kStatusFailure
             : TakeAlphabet(&options)                ? WorkOnFiles(options)
                                                     : kStatusFailure);
  free(options.joined_values);
  // A report or message that never reached standard error is a failure.
  return MessagesWritten() ? status : std::max(status, kStatusFailure);
}
