// For the test build of keysort: where KEYSORT_WRITE_BACK_LOG names a file,
// every range that keysort starts on its way to disk is appended to it as
// "OFFSET LENGTH"; where KEYSORT_REFUSE_WRITE_BACK is set, each start is
// then refused with EIO.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" int __real_sync_file_range(int fd, off64_t offset, off64_t length,
                                      unsigned int flags);

extern "C" int __wrap_sync_file_range(int fd, off64_t offset, off64_t length,
                                      unsigned int flags) {
  if (const char* path = getenv("KEYSORT_WRITE_BACK_LOG")) {
    const int log = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log >= 0) {
      dprintf(log, "%lld %lld\n", static_cast<long long>(offset),
              static_cast<long long>(length));
      close(log);
    }
  }
  if (getenv("KEYSORT_REFUSE_WRITE_BACK")) {
    errno = EIO;
    return -1;
  }
  return __real_sync_file_range(fd, offset, length, flags);
}
