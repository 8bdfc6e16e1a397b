// Sorting a file into itself.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_IN_PLACE_H_
#define KEYSORT_DRIVER_COMMAND_LINE_IN_PLACE_H_

#include "command_line/job.h"

namespace keysort {

// A file in order, as --check finds it, is left as it is, its line ends
// too; any other is sorted through a temporary file that replaces it, every
// line ending as its first line did.
int SortInPlace(Job& job);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_IN_PLACE_H_
