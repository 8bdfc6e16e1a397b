// Arms a FailingAllocation from KEYSORT_FAIL_ALLOCATION before main runs,
// for the test build of keysort whose n-th allocation is refused.
#include <cstdlib>

#include "failing_alloc.h"

namespace {

const char* const chosen = getenv("KEYSORT_FAIL_ALLOCATION");
const FailingAllocation armed(chosen ? atoi(chosen) : 0);  // 0 refuses none

}  // namespace
