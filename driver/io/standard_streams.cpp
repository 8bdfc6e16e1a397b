// Closed standard descriptors filled with /dev/null, and where messages go.
#include "io/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "io/messages.h"
#include "mylib.h"

namespace keysort {

namespace {

// Whether the caller closed standard error, and so wants no message.
bool error_closed = false;

bool FillClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDERR_FILENO) error_closed = true;
    // The lowest free number is taken, and every one below fd is open.
    const int wrong_way = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    const int filled = open("/dev/null", wrong_way);
    if (filled != fd) {
      if (filled >= 0) close(filled);
      return false;
    }
  }
  return true;
}

}  // namespace

bool PrepareStandardStreams() {
  if (!FillClosedStandardStreams()) return false;
  signal(SIGXFSZ, SIG_IGN);
  BufferStandardError();
  NotesTo(stderr);
  return true;
}

bool MessagesWritten() {
  return (fflush(stderr) == 0 && !ferror(stderr)) || error_closed;
}

}  // namespace keysort
