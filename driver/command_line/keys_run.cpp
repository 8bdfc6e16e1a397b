// --keys: the input streamed, never held whole, so any size will do.
#include "command_line/keys_run.h"

#include <fcntl.h>

#include "io/keyed_lines.h"

namespace keysort {

int WriteKeys(Run& run) {
  InputStream stream =
      OpenInput(&run.input, AT_FDCWD, run.input.path, &run.step);
  WriteKeyedLines(fileno(stream.get()), stdout, Utf8(run), *run.collation,
                  run.input.name, &run.step, run.strict_encoding);
  return 0;
}

}  // namespace keysort
