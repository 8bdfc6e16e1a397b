// For the test build of keysort: where KEYSORT_STOP_AT names a point, the
// process stops itself by SIGSTOP there, the first time it reaches it, so
// that a test acts while it is held and then lets it go on:
//   fsync  before its first fsync;
//   read   after its first fread, the input read;
//   write  after its first fwrite to a stream other than standard error,
//          the output begun (or the first run, for a text past memory);
//   pread  after its first pread, the runs read back;
//   link   after its first linkat, the output named, before its rename.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int __real_fsync(int fd);
extern "C" size_t __real_fread(void* data, size_t size, size_t count,
                               FILE* stream);
extern "C" int __real_linkat(int from_dir, const char* from, int to_dir,
                             const char* to, int flags);
extern "C" ssize_t __real_pread(int fd, void* data, size_t size, off_t offset);
extern "C" size_t __real_fwrite(const void* data, size_t size, size_t count,
                                FILE* stream);

namespace {

const char* const stop_at = getenv("KEYSORT_STOP_AT");
bool stopped = false;

void StopAt(const char* point) {
  if (stopped || !stop_at || strcmp(stop_at, point) != 0) return;
  stopped = true;
  raise(SIGSTOP);
}

}  // namespace

extern "C" int __wrap_fsync(int fd) {
  StopAt("fsync");
  return __real_fsync(fd);
}

extern "C" size_t __wrap_fread(void* data, size_t size, size_t count,
                               FILE* stream) {
  const size_t got = __real_fread(data, size, count, stream);
  StopAt("read");
  return got;
}

extern "C" size_t __wrap_fwrite(const void* data, size_t size, size_t count,
                                FILE* stream) {
  const size_t written = __real_fwrite(data, size, count, stream);
  if (stream != stderr && written > 0) StopAt("write");
  return written;
}

extern "C" ssize_t __wrap_pread(int fd, void* data, size_t size, off_t offset) {
  const ssize_t got = __real_pread(fd, data, size, offset);
  StopAt("pread");
  return got;
}

extern "C" int __wrap_linkat(int from_dir, const char* from, int to_dir,
                             const char* to, int flags) {
  const int linked = __real_linkat(from_dir, from, to_dir, to, flags);
  StopAt("link");
  return linked;
}
