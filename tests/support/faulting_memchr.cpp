// For the test build of keysort: with KEYSORT_FAULT_IN_WORKER set, the
// first memchr that a worker thread calls faults for real, by a store into
// a page that may not be touched, as a bug in a worker would.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

extern "C" void* __real_memchr(const void* bytes, int c, size_t length);

namespace {

const bool fault_in_worker = getenv("KEYSORT_FAULT_IN_WORKER") != nullptr;
void* const forbidden =
    mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

}  // namespace

extern "C" void* __wrap_memchr(const void* bytes, int c, size_t length) {
  if (fault_in_worker && syscall(SYS_gettid) != getpid())
    *static_cast<volatile int*>(forbidden) = 0;
  return __real_memchr(bytes, c, length);
}
