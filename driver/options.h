// The command line: keysort [--check] [--utf8] [--] PATH, or --help or
// --version as the exact first argument.
#ifndef KEYSORT_DRIVER_OPTIONS_H_
#define KEYSORT_DRIVER_OPTIONS_H_

struct Options {
  enum class Action {
    kNoArgument,  // nothing after the program's name
    kHelp,
    kVersion,
    kMissingPath,  // options, but no path after them
    kRun,
  };
  Action action = Action::kNoArgument;
  bool check = false;
  bool utf8 = false;
  const char* path = nullptr;         // kRun: the input; "-" is standard input
  const char* last_option = nullptr;  // kMissingPath: the option it followed
};

// Leading arguments that are exactly "--check" or "--utf8" are options, in
// any order, and "--" ends them; the next argument is the path, and those
// after it are ignored. Anything else is a path, so "./--check" names a file.
Options ParseOptions(int argc, char** argv);

// What --help prints.
extern const char kHelpText[];

#endif  // KEYSORT_DRIVER_OPTIONS_H_
