// --keys: every line of a file with its key in front, on standard output.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_KEYS_JOB_H_
#define KEYSORT_DRIVER_COMMAND_LINE_KEYS_JOB_H_

#include "command_line/job.h"

namespace keysort {

// Streams the input's keyed lines to standard output as keyed_lines.h says.
int WriteKeys(Job& job);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_KEYS_JOB_H_
