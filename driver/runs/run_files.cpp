// Nameless run files, or named ones unlinked at once.
#include "runs/run_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crew/memory.h"
#include "io/failure.h"
#include "io/fatal_signals.h"

namespace keysort {

namespace {

constexpr char kRunPattern[] = "/keysort-run.XXXXXX";

// Whether an O_TMPFILE open failed only because the kernel or the file
// system does not make nameless files, rather than because of the folder.
bool NamelessUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// A run under a random name in `folder`, unlinked before any fatal signal
// can see it.
int NamedThenUnlinked(const char* folder) {
  const size_t length = strlen(folder);
  auto* path = static_cast<char*>(BigBlock(length + sizeof kRunPattern, 1));
  memcpy(path, folder, length);
  memcpy(path + length, kRunPattern, sizeof kRunPattern);
  FatalSignalsHeld held;
  const int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) throw Refusal{errno};
  if (unlink(path) != 0) {
    const int error = errno;
    close(fd);
    throw Refusal{error};
  }
  return fd;
}

}  // namespace

const char* TemporaryFolder(const char* asked) {
  if (asked) return asked;
  const char* folder = getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

FILE* MakeRunFile(const char* folder) {
  int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && NamelessUnsupported(errno)) fd = NamedThenUnlinked(folder);
  if (fd < 0) throw Refusal{errno};
  FILE* stream = fdopen(fd, "w+b");
  if (!stream) {
    const int error = errno;
    close(fd);
    throw Refusal{error};
  }
  return stream;
}

}  // namespace keysort
