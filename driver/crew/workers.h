// Workers: one task run by a crew of threads, the calling thread among them.
//
// The threads are made the first time a crew needs them and wait between
// tasks, so that a process starts each thread once. They are made with every
// asynchronous signal blocked, so that only the calling thread takes a
// signal sent to the process; a crash signal in a worker is handled on an
// alternate stack of its own. A thread that cannot be made is no error: the
// task runs on the crew there is, down to the calling thread alone, which is
// the one road a crew of one takes.
#ifndef KEYSORT_DRIVER_CREW_WORKERS_H_
#define KEYSORT_DRIVER_CREW_WORKERS_H_

#include <csignal>
#include <cstddef>

namespace keysort {

// The most workers a crew has.
constexpr int kMaxWorkers = 1024;
// Each thread's alternate stack for crash signals, the calling thread's
// among them: room for the handler when the fault was the stack running out.
constexpr size_t kSignalStackSize = 64 << 10;
// Each thread's stack: the sort's recursion is at most log2 of the record
// count deep, a few KiB a level; its alternate stack lies at the top.
constexpr size_t kWorkerStackSize = (512 << 10) + kSignalStackSize;

// The signals that a fault raises, or abort(): never held back from a
// thread, and handled on the thread's alternate stack.
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE,
                                        SIGTRAP, SIGSYS, SIGABRT};

// The task of each worker: task(context, worker, crew) with worker from 0 to
// crew - 1; crew is the number of workers that run, known before any starts.
using CrewTask = void (*)(void* context, int worker, int crew);

// Runs `task` on up to `wanted` workers, the calling thread as worker 0, and
// returns once every one is done. Returns the crew's size. Only one thread
// runs crews, one at a time, and no task runs a crew of its own. Each
// worker's share is noted as `phase` on a timeline (crew/trace.h).
int WorkOnCrew(int wanted, CrewTask task, void* context,
               const char* phase = "crew");

// Has every waiting thread take the signals sent to it alone, which it held
// back while it waited, before this returns: a job calls it before it makes
// its result final, so that such a signal ends the job as one sent to the
// process would.
void TakeWorkersSignals();

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_WORKERS_H_
