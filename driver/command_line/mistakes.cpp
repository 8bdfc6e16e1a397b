// Which options cannot go together, and the one line each mistake says.
#include "command_line/mistakes.h"

#include <cstdio>
#include <cstring>

#include "command_line/sort_habits.h"
#include "io/input.h"
#include "io/messages.h"

namespace keysort {

namespace {

// Whether "-" stands more than once among the paths.
bool StandardInputTwice(const Options& options) {
  // Each bool adds 0 or 1, so this counts the "-" paths rather than noting the first.
  int found = 0;
  for (int i = 0; i < options.path_count; ++i)
    found += IsStandardInput(options.paths[i]);
  return found > 1;
}

// An option, and whether the command line gives it.
struct Given {
  bool given;
  const char* name;
};

}  // namespace

// The tests run in a fixed order and the first that fails returns, so their order decides which
// mistake is named when several apply. `options` is a copy, and the caller sees the verdict only
// in the returned value.
Options Combined(Options options, const char* last_option) {
  using M = Options::Mistake;
  const bool check = options.check != Options::Check::kNone;
  const Given in_place{options.in_place, "--in-place"},
      keys{options.keys, "--keys"};
  // Tested ahead of the table because its message names both options itself and needs no culprit.
  // With --check --in-place --keys, this is the mistake reported.
  if (check && options.in_place) return Mistaken(options, M::kCheckWithInPlace);
  // An option and the first of those it cannot go with, in this order.
  const struct {
    bool given;
    M mistake;
    Given others[3];
  } exclusions[] = {
      {options.keys,
       M::kKeysWith,
       {{check, "--check"}, in_place, {options.unique, "--unique"}}},
      {options.output != nullptr,
       M::kOutputWith,
       {{check, "--check"}, in_place, keys}},
      {options.diff,
       M::kDiffWith,
       {in_place, keys, {options.output != nullptr, "--output"}}},
  };
  // Rows go top to bottom, and within a row `others` goes left to right. Given --output=F --check
  // --keys, the --keys row comes first and finds --check, so the message is "--keys cannot be used
  // with --check" and the --output row is not reached.
  for (const auto& exclusion : exclusions) {
    if (!exclusion.given) continue;
    for (const Given& other : exclusion.others)
      if (other.given) return Mistaken(options, exclusion.mistake, other.name);
  }
  if (options.merge && !options.output)
    return Mistaken(options, M::kMergeWithoutOutput);
  // ParseOptions returns early when there are no arguments, so having no path here means at least
  // one option or "--" was read, and `last_option` is not null.
  if (options.path_count == 0)
    return Mistaken(options, M::kMissingPath, last_option);
  // The path count is at least 1 by now, so paths[1] is the first path too many.
  if (options.keys && options.path_count > 1)
    return Mistaken(options, M::kKeysPaths, options.paths[1]);
  // Limited to the modes that read every path and allow "-" among them. A plain sort takes only
  // paths[0], so a second "-" there is left to ReportIgnoredOperands.
  if ((check || options.diff || options.output) && StandardInputTwice(options))
    return Mistaken(options, M::kStandardInputTwice);
  options.action = Options::Action::kRun;
  return options;
}

// Looks the mistake up by a linear search. A mistake without a row prints nothing, so a new
// enumerator needs a row here too.
void ReportMistake(const Options& options) {
  // Each mistake's message: the text before its culprit, where it names one,
  // and the text after.
  struct Message {
    Options::Mistake mistake;
    const char* before;
    bool culprit;
    const char* after;
  };
  using M = Options::Mistake;
  static const Message kMessages[] = {
      {M::kUnknownOption, "unknown option: ", true,
       "\nTry 'keysort --help' for more information."},
      {M::kMissingPath, "missing path after ", true, ""},
      {M::kCheckWithInPlace, "--check and --in-place cannot be used together",
       false, ""},
      {M::kStandardInputTwice, "standard input given twice", false, ""},
      {M::kBadThreadCount, "invalid thread count: ", true, ""},
      {M::kBadCheckMode, "invalid check mode: ", true, ""},
      {M::kKeysWith, "--keys cannot be used with ", true, ""},
      {M::kKeysPaths, "--keys takes one path; extra operand: ", true, ""},
      {M::kUnknownAlphabet, "unknown alphabet: ", true, ""},
      {M::kBadMemorySize, "invalid memory size: ", true, ""},
      {M::kMissingValue, "option requires an argument: ", true,
       "\nTry 'keysort --help' for more information."},
      {M::kOutputWith, "--output cannot be used with ", true, ""},
      {M::kMergeWithoutOutput, "--merge needs --output: -o FILE", false, ""},
      {M::kDiffWith, "--diff cannot be used with ", true, ""},
      {M::kBadFormat, "invalid format: ", true, " (text or github)"},
      {M::kBadEncodingRule, "invalid encoding rule: ", true,
       " (strict or note)"},
      {M::kOutOfMemory, "cannot read the options: out of memory", false, ""},
      {M::kNoTemporaryFolder,
       "--temporary-directory needs a folder: --temporary-directory=DIR", false,
       ""},
  };
  // Only these two mistakes can carry a suggestion, and both are made with a culprit to compare.
  // Null leaves the parentheses out below.
  const char* hint =
      options.mistake == M::kUnknownOption  ? SortOptionHint(options.culprit)
      : options.mistake == M::kBadCheckMode ? SortCheckModeHint(options.culprit)
                                            : nullptr;
  for (const Message& m : kMessages) {
    if (m.mistake != options.mistake) continue;
    // Holds only the hint and the fixed ending; the culprit goes to ReportLine separately, so its
    // length cannot cut the message short.
    char after[256];
    snprintf(after, sizeof after, "%s%s%s", hint ? " (" : "", hint ? hint : "",
             hint ? ")" : "");
    // The size given to strncat is the room left, less one byte for the terminator it adds.
    strncat(after, m.after, sizeof after - strlen(after) - 1);
    ReportLine(m.before, m.culprit ? options.culprit : "", after);
  }
}

void ReportIgnoredOperands(const Options& options) {
  // Starts at 1 because paths[0] is the one sorted.
  for (int i = 1; i < options.path_count; ++i)
    ReportLine("extra operand ignored: ", options.paths[i], "");
}

}  // namespace keysort
