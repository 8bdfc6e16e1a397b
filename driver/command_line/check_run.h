// Checking a file's order: silent with status 0 where no line's key sorts
// before the key of the line above it; else status 1, with the first
// disorder, every misplaced line or nothing said.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_CHECK_RUN_H_
#define KEYSORT_DRIVER_COMMAND_LINE_CHECK_RUN_H_

#include "command_line/run.h"

namespace keysort {

int CheckFirst(Run& run);
int CheckAll(Run& run);
int CheckQuietly(Run& run);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_CHECK_RUN_H_
