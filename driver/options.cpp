// The command line's rules and the help that states them.
#include "options.h"

#include <cstring>

// Adjacent literals join into one string, so each line carries its own line feed. It is printed
// with fputs, not as a format, so a percent sign would need no doubling.
const char kHelpText[] =
    "Usage: keysort [--check] [--utf8] [--] PATH\n"
    "       keysort --help | --version\n"
    "Sort the lines of the headword file PATH by their keys into PATH.sort.\n"
    "PATH - reads standard input and writes standard output.\n"
    "\n"
    "A key is the start of a line up to \"=\" or \"[\", at most 100 bytes.\n"
    "Latin capitals equal small letters, and KOI8-R Cyrillic sorts as\n"
    "  а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ь ы ъ э ю я\n"
    "capitals equal small letters, then ё and Ё unpaired. Bytes 0x80-0x9E\n"
    "and 0xA0 tie with the letters, \"_\" with byte 0x01, and 0 bytes at a\n"
    "key's end weigh nothing.\n"
    "Lines with equal keys keep their order, carriage returns are dropped,\n"
    "and every line feed ends a line: sorting a .sort file again adds an\n"
    "empty line.\n"
    "\n"
    "  --check    only check the order: silent with status 0 when sorted,\n"
    "             else status 1 and the first line out of order\n"
    "  --utf8     the input is UTF-8: keys of up to 100 characters, each\n"
    "             weighing as its KOI8-R form, others after them by code\n"
    "             point, invalid bytes last; a leading byte-order mark stays\n"
    "             first\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "To sort a file named --help or -, write ./--help or ./-.\n";

// Works in one pass from the left, and each return leaves the fields not yet reached at their
// defaults. The strings in the result point into argv and are not copied.
Options ParseOptions(int argc, char** argv) {
  Options options;
  // The default action, kNoArgument, already describes this case.
  if (argc < 2) return options;
  // Compared with argv[1] alone, ahead of the loop, so whatever follows it is not read.
  if (strcmp(argv[1], "--help") == 0) {
    options.action = Options::Action::kHelp;
    return options;
  }
  if (strcmp(argv[1], "--version") == 0) {
    options.action = Options::Action::kVersion;
    return options;
  }
  int i = 1;
  for (; i < argc; ++i) {
    // Points at the field to set, or is null for any other argument; repeating an option just sets
    // it again.
    bool* flag = strcmp(argv[i], "--check") == 0  ? &options.check
                 : strcmp(argv[i], "--utf8") == 0 ? &options.utf8
                                                  : nullptr;
    bool ends_options = strcmp(argv[i], "--") == 0;
    if (!flag && !ends_options) break;
    // Recorded for "--" too, so `--check --` leaves "--" here.
    options.last_option = argv[i];
    if (flag) *flag = true;
    if (ends_options) {
      // The break skips the loop's own increment, so "--" is stepped over here: in `-- --check`, i
      // goes from 1 to 2 and "--check" becomes the path.
      ++i;
      break;
    }
  }
  // Only options were given: `--utf8` alone has argc 2 and ends with i at 2.
  if (i >= argc) {
    options.action = Options::Action::kMissingPath;
    return options;
  }
  options.action = Options::Action::kRun;
  options.path = argv[i];
  return options;
}
