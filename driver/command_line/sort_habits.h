// What GNU sort's users type: for an option keysort does not know, keysort's
// own spelling, or a word that it has no such order. Each stays a usage
// error, never an alias, since the meanings differ.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_SORT_HABITS_H_
#define KEYSORT_DRIVER_COMMAND_LINE_SORT_HABITS_H_

namespace keysort {

// The hint for the unknown `option`, or null where GNU sort has none like it.
const char* SortOptionHint(const char* option);

// The hint for "--check=MODE" of a mode keysort does not know, or null.
const char* SortCheckModeHint(const char* mode);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_SORT_HABITS_H_
