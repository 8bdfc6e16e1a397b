// Sorting a file into itself.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_IN_PLACE_H_
#define KEYSORT_DRIVER_COMMAND_LINE_IN_PLACE_H_

#include "command_line/run.h"

// A file in order whose bytes would not change is left as it is; any other
// is sorted through a temporary file that replaces it.
int SortInPlace(Run& run);

#endif  // KEYSORT_DRIVER_COMMAND_LINE_IN_PLACE_H_
