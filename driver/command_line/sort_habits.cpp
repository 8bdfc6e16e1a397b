// GNU sort's options beside keysort's: one row each.
#include "command_line/sort_habits.h"

#include <cstring>

namespace keysort {

namespace {

// Looks up a fixed hint for an option or a --check mode as GNU sort spells it. Options are tried
// against a constant table, row by row, and the first match gives its hint; modes are compared
// directly, without the table. The hints are string literals, so a returned pointer stays valid
// and is not to be freed.
struct Habit {
  const char* option;
  bool takes_value;  // -S1M, --buffer-size=1M: the option's letters lead
  const char* hint;
};

constexpr char kNoFields[] =
    "keysort has no fields: the key is the start of each line, up to = or [";

// No option matches two rows, so their order is free; a new short row that takes a value claims
// whatever starts with its letter.
const Habit kHabits[] = {
    {"-u", false,
     "keysort spells it --unique, which keeps the first line of each key, "
     "not of each whole line"},
    {"-c", false, "keysort spells it --check"},
    {"-C", false, "keysort spells it --check=quiet"},
    {"-S", true, "keysort spells it --memory=SIZE"},
    {"--buffer-size", true, "keysort spells it --memory=SIZE"},
    {"-T", true, "keysort spells it --temporary-directory=DIR"},
    {"-r", false, "keysort has no reverse order"},
    {"--reverse", false, "keysort has no reverse order"},
    {"-n", false, "keysort has no numeric order: digits weigh as bytes"},
    {"--numeric-sort", false,
     "keysort has no numeric order: digits weigh as bytes"},
    {"-k", true, kNoFields},
    {"--key", true, kNoFields},
    {"-t", true, kNoFields},
    {"--field-separator", true, kNoFields},
    {"-z", false, "keysort has no NUL-ended lines: lines end at line feeds"},
    {"--zero-terminated", false,
     "keysort has no NUL-ended lines: lines end at line feeds"},
    {"-s", false, "keysort always sorts stably"},
    {"--stable", false, "keysort always sorts stably"},
    {"-f", false,
     "keysort always folds case: a capital weighs as its small letter"},
    {"--ignore-case", false,
     "keysort always folds case: a capital weighs as its small letter"},
};

// Case counts, so -c and -C stay apart. "-nr" matches nothing, as -n takes no value.
bool Matches(const Habit& habit, const char* option) {
  const size_t length = strlen(habit.option);
  if (strncmp(option, habit.option, length) != 0) return false;
  // The prefix matched, so this index is at most the terminator: "--key" ends here, "--key=2" goes
  // on, "--keys" fails below.
  if (option[length] == 0) return true;
  // A short option's value follows at once, a long one's after "=".
  return habit.takes_value && (habit.option[1] != '-' || option[length] == '=');
}

}  // namespace

const char* SortOptionHint(const char* option) {
  for (const Habit& habit : kHabits)
    if (Matches(habit, option)) return habit.hint;
  return nullptr;
}

// Takes the mode alone, without "--check=", and only whole words match.
const char* SortCheckModeHint(const char* mode) {
  if (strcmp(mode, "silent") == 0) return "keysort spells it --check=quiet";
  if (strcmp(mode, "diagnose-first") == 0) return "keysort spells it --check";
  return nullptr;
}

}  // namespace keysort
