// For the test build of keysort: with KEYSORT_STOP_AT_FSYNC set, the process
// stops itself by SIGSTOP at its first fsync, before the call, so that a
// test can look at the file it is about to sync and then let it go on.
#include <unistd.h>

#include <csignal>
#include <cstdlib>

extern "C" int __real_fsync(int fd);

namespace {

const bool stop_at_fsync = getenv("KEYSORT_STOP_AT_FSYNC") != nullptr;
bool stopped = false;

}  // namespace

extern "C" int __wrap_fsync(int fd) {
  if (stop_at_fsync && !stopped) {
    stopped = true;
    raise(SIGSTOP);
  }
  return __real_fsync(fd);
}
