// --keys: the input streamed, never held whole, so any size will do.
#include "command_line/keys_job.h"

#include <fcntl.h>

#include "io/keyed_lines.h"

namespace keysort {

int WriteKeys(Job& job) {
  InputStream stream =
      OpenInput(&job.input, AT_FDCWD, job.input.path, &job.step);
  WriteKeyedLines(fileno(stream.get()), stdout, Utf8(job),
                  *job.settings.collation, job.input.name, &job.step,
                  job.settings.strict_encoding);
  return 0;
}

}  // namespace keysort
