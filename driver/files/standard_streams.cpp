// Closed standard descriptors, filled with /dev/null.
#include "files/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool FillClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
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
