#include "options.h"

#include <cstring>

Options ParseOptions(int argc, char** argv) {
  Options options;
  if (argc < 2) return options;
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
    bool* flag = strcmp(argv[i], "--check") == 0  ? &options.check
                 : strcmp(argv[i], "--utf8") == 0 ? &options.utf8
                                                  : nullptr;
    bool ends_options = strcmp(argv[i], "--") == 0;
    if (!flag && !ends_options) break;
    options.last_option = argv[i];
    if (flag) *flag = true;
    if (ends_options) {
      ++i;
      break;
    }
  }
  if (i >= argc) {
    options.action = Options::Action::kMissingPath;
    return options;
  }
  options.action = Options::Action::kRun;
  options.path = argv[i];
  return options;
}
