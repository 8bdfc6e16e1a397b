// The command line: keysort [OPTION]... [--] PATH [PATH]...
//
// Arguments are read left to right up to the first path. Before it, every
// argument that begins with "-" and is not "-" itself is an option, and "--"
// ends them, so that the next argument is a path whatever it looks like
// ("-" still means standard input). A file whose name begins with "-" is
// given as ./-c or after "--".
#ifndef KEYSORT_DRIVER_OPTIONS_H_
#define KEYSORT_DRIVER_OPTIONS_H_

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
  };
  Action action = Action::kNoArgument;
  Mistake mistake = Mistake::kNone;
  const char* culprit = nullptr;
  bool check = false;
  bool utf8 = false;
  bool in_place = false;
  // --parallel=N: exactly min(N, work items) threads; 0 for the default.
  int threads = 0;
  // kRun: the first path and every argument after it.
  char** paths = nullptr;
  int path_count = 0;
  bool options_ended = false;  // "--" came before the first path
};

// The first unknown option is the mistake, even if --help follows it;
// otherwise the first --help or --version wins. Repeated options are
// harmless.
Options ParseOptions(int argc, char** argv);

// Writes the message of options.mistake to standard error.
void ReportMistake(const Options& options);

// The sort takes its first path: names every other one on standard error as
// ignored, with a hint where it looks like an option.
void ReportIgnoredOperands(const Options& options);

// What --help and --version print.
extern const char kHelpText[];
extern const char kVersionText[];

#endif  // KEYSORT_DRIVER_OPTIONS_H_
