// The command line: keysort [OPTION]... [--] PATH [PATH]...
//
// Every argument that begins with "-" and is not "-" itself is an option,
// wherever it stands, up to "--"; every other argument, and every one after
// "--", is a path ("-" still means standard input). All of them are read
// and judged before any file is opened. A file whose name begins with "-"
// is given as ./-c or after "--".
#ifndef KEYSORT_DRIVER_COMMAND_LINE_OPTIONS_H_
#define KEYSORT_DRIVER_COMMAND_LINE_OPTIONS_H_

#include "order/collation.h"

namespace keysort {

struct Options {
  enum class Action {
    kNoArgument,  // nothing after the program's name
    kHelp,
    kVersion,
    kMistake,  // a usage error: see `mistake`
    kRun,
  };
  enum class Mistake {
    kNone,
    kUnknownOption,       // `culprit` is the option
    kMissingPath,         // `culprit` is the option the path should follow
    kCheckWithInPlace,    // --check and --in-place together
    kStandardInputTwice,  // "-" twice among the paths to check
    kBadThreadCount,      // `culprit` is the --parallel argument
    kBadCheckMode,        // `culprit` is what follows "--check="
    kKeysWith,            // `culprit` is what --keys cannot go with
    kKeysPaths,           // `culprit` is the path after --keys' one
    kUnknownAlphabet,     // `culprit` is the name
    kBadMemorySize,       // `culprit` is what follows "--memory="
    kNoTemporaryFolder,   // --temporary-directory without a folder
    kMissingValue,        // `culprit` is the option its value should follow
    kOutputWith,          // `culprit` is what --output cannot go with
    kMergeWithoutOutput,  // --merge with no --output to merge into
    kDiffWith,            // `culprit` is what --diff cannot go with
    kBadFormat,           // `culprit` is what follows "--format="
    kBadEncodingRule,     // `culprit` is what follows "--encoding="
    kOutOfMemory,         // no memory to read the command line in
  };
  // What --check reports: the first line out of order; every line out of
  // place and where it belongs; nothing, only the status.
  enum class Check { kNone, kFirst, kAll, kQuiet };
  // How the check's findings are written: as lines of text, or as GitHub
  // Actions workflow commands that annotate the lines they name.
  enum class Format { kText, kGithub };
  Action action = Action::kNoArgument;
  Mistake mistake = Mistake::kNone;
  const char* culprit = nullptr;
  Check check = Check::kNone;  // the last --check form given
  // --diff: a unified diff, on standard output, that turns each path out of
  // order into what --in-place makes of it.
  bool diff = false;
  // --encoding=strict: a text in the other mode's encoding is a failure,
  // not a note.
  bool strict_encoding = false;
  Format format = Format::kText;  // the last --format given
  bool utf8 = false;
  bool in_place = false;
  // --unique: the sort keeps one line of each key; the check finds lines
  // whose key another line has too.
  bool unique = false;
  // --keys: each line with its key in front, to standard output.
  bool keys = false;
  // --parallel=N: exactly min(N, work items) threads; 0 for the default.
  int threads = 0;
  // --alphabet=NAME or a file's path (any value with a "/"), the last one
  // given; null for the default order. The collation it makes, once made.
  const char* alphabet = nullptr;
  const Collation* collation = &kDefaultCollation;
  // --memory=SIZE: the bytes the text and its tables may take, past which
  // it sorts in runs; 0 where not given, for what the process can have.
  long long memory = 0;
  // --temporary-directory=DIR, the last one given: where runs are made;
  // null for $TMPDIR or else /tmp.
  const char* temporary_directory = nullptr;
  // The block that holds "OPTION=VALUE" for the values given apart from
  // their options, which the fields above may point into.
  char* joined_values = nullptr;
  // -o FILE, -oFILE or --output=FILE, the last one given: every path sorted
  // together into FILE ("-" for standard output); null for PATH.sort.
  const char* output = nullptr;
  // --merge: the paths, each in order, merged into the output as they are
  // read.
  bool merge = false;
  // kRun: the paths, in the order given.
  char** paths = nullptr;
  int path_count = 0;
};

// "-o" takes the next argument as its value, whatever it looks like. The
// first unknown option, or an option without its value, is the mistake,
// wherever it stands and whatever else is wrong; otherwise the first --help or
// --version is answered, whatever values other options carry; otherwise the
// first other mistake counts. A repeated option means what it means once. The
// paths are gathered at the front of argv[1..], in their order.
Options ParseOptions(int argc, char** argv);

// Writes the message of options.mistake to standard error.
void ReportMistake(const Options& options);

// The sort takes its first path: names every other one on standard error as
// ignored.
void ReportIgnoredOperands(const Options& options);

// What --help and --version print.
const char* HelpText();
extern const char kVersionText[];

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_OPTIONS_H_
