// For the test build of keysort: where KEYSORT_RUN_LOG names a file, a line
// "run" is appended to it each time a run begins. Runs go to a file with no
// name, open for reading back, which a run's writer takes a buffer for as
// it begins: so a buffer set for a stream whose file has no link and is open
// for reading and writing is a run begun (the output, nameless too until
// it is complete, is open for writing alone).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" int __real_setvbuf(FILE* stream, char* buffer, int mode,
                              size_t size);

extern "C" int __wrap_setvbuf(FILE* stream, char* buffer, int mode,
                              size_t size) {
  struct stat info;
  if (const char* path = getenv("KEYSORT_RUN_LOG"))
    if (fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_nlink == 0 &&
        (fcntl(fileno(stream), F_GETFL) & O_ACCMODE) == O_RDWR) {
      const int log =
          open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (log >= 0) {
        dprintf(log, "run\n");
        close(log);
      }
    }
  return __real_setvbuf(stream, buffer, mode, size);
}
