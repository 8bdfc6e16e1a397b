// --keys: every line of a file with its key in front, on standard output.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_KEYS_RUN_H_
#define KEYSORT_DRIVER_COMMAND_LINE_KEYS_RUN_H_

#include "command_line/run.h"

namespace keysort {

// Streams the input's keyed lines to standard output as keyed_lines.h says.
int WriteKeys(Run& run);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_KEYS_RUN_H_
