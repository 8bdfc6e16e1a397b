/*
 * Both wrappers draw on one countdown, which creating a FailingAllocation sets and destroying it
 * clears.
 */
#include "failing_alloc.h"

#include <cerrno>
#include <cstddef>

extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);

namespace {

int countdown = 0;  // allocations left before the refused one; 0 disarmed
bool refused = false;

bool RefuseThisOne() {
  // With n = 2 the first call leaves 1 and passes, the second reaches 0 and is refused, and later
  // calls find 0 and pass.
  if (countdown == 0 || --countdown > 0) return false;
  refused = true;
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  return RefuseThisOne() ? nullptr : __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, size_t size) {
  return RefuseThisOne() ? nullptr : __real_realloc(block, size);
}

FailingAllocation::FailingAllocation(int n) {
  countdown = n;
  refused = false;
}

FailingAllocation::~FailingAllocation() { countdown = 0; }

bool FailingAllocation::Refused() const { return refused; }
