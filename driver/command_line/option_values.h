// The values of --parallel and --memory as the command line writes them.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_OPTION_VALUES_H_
#define KEYSORT_DRIVER_COMMAND_LINE_OPTION_VALUES_H_

namespace keysort {

// N of "--parallel=N", 1 to kMaxWorkers in digits, or 0 for anything else.
int ThreadCount(const char* digits);

// The bytes of "--memory=SIZE": digits with an optional K, M or G (powers of
// 1024), or digits and "%" of physical memory, 1 to 100; 0 for anything
// else or below kMinMemory.
long long MemorySize(const char* size);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_OPTION_VALUES_H_
