// Workers: one job run by a crew of threads, the calling thread among them.
//
// The threads are made the first time a crew needs them and wait between
// jobs, so that a run starts each thread once. They are made with every
// asynchronous signal blocked, so that only the calling thread takes a
// signal sent to the process; a crash signal in a worker is handled on an
// alternate stack of its own. A thread that cannot be made is no error: the
// job runs on the crew there is, down to the calling thread alone, which is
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

// The job of each worker: job(context, worker, crew) with worker from 0 to
// crew - 1; crew is the number of workers that run, known before any starts.
using WorkerJob = void (*)(void* context, int worker, int crew);

// Runs `job` on up to `wanted` workers, the calling thread as worker 0, and
// returns once every one is done. Returns the crew's size. Only one thread
// runs crews, one at a time, and no job runs a crew of its own.
int RunWorkers(int wanted, WorkerJob job, void* context);

// Has every waiting thread take the signals sent to it alone, which it held
// back while it waited, before this returns: a run calls it before it makes
// its result final, so that such a signal ends the run as one sent to the
// process would.
void TakeWorkersSignals();

}  // namespace keysort

#endif  // KEYSORT_DRIVER_CREW_WORKERS_H_
