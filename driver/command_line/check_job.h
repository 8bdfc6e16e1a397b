// Checking a file's order: silent with status 0 where no line's key sorts
// before the key of the line above it; else status 1, with the first
// disorder, every misplaced line or nothing said.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_CHECK_JOB_H_
#define KEYSORT_DRIVER_COMMAND_LINE_CHECK_JOB_H_

#include "command_line/job.h"

namespace keysort {

int CheckFirst(Job& job);
int CheckAll(Job& job);
int CheckQuietly(Job& job);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_CHECK_JOB_H_
