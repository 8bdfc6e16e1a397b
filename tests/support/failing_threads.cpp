// For the test build of keysort: from the n-th thread it asks for on, n
// taken from the environment variable KEYSORT_FAIL_THREADS, pthread_create
// refuses for real, as it does when the system is out of threads.
#include <pthread.h>

#include <cerrno>
#include <cstdlib>

extern "C" int __real_pthread_create(pthread_t* thread,
                                     const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument);

namespace {

const char* const chosen = getenv("KEYSORT_FAIL_THREADS");
const int first_refused = chosen ? atoi(chosen) : 0;  // 0 refuses none
int asked = 0;  // only the calling thread makes threads

}  // namespace

extern "C" int __wrap_pthread_create(pthread_t* thread,
                                     const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument) {
  if (first_refused > 0 && ++asked >= first_refused) return EAGAIN;
  return __real_pthread_create(thread, attributes, start, argument);
}
