// Workers: one job run by a crew of threads, the calling thread among them.
//
// Threads are made with an explicit stack, with every asynchronous signal
// blocked, so that only the calling thread takes them; a crash signal in a
// worker is handled on an alternate stack of its own. A thread that cannot
// be made is no error: the job runs on the crew there is, down to the
// calling thread alone.
#ifndef KEYSORT_DRIVER_CREW_WORKERS_H_
#define KEYSORT_DRIVER_CREW_WORKERS_H_

#include <cstddef>

// The most workers a crew has.
constexpr int kMaxWorkers = 1024;
// Each thread's stack: the sort's recursion is at most log2 of the record
// count deep, a few KiB a level.
constexpr size_t kWorkerStackSize = 512 << 10;
// Each thread's alternate stack for crash signals, the calling thread's
// among them: room for the handler when the fault was the stack running out.
constexpr size_t kSignalStackSize = 64 << 10;

// The job of each worker: job(context, worker, crew) with worker from 0 to
// crew - 1; crew is the number of workers that run, known before any starts.
using WorkerJob = void (*)(void* context, int worker, int crew);

// Runs `job` on up to `wanted` workers and returns once every one is done.
// `alt_stacks` holds kSignalStackSize bytes for each worker but the
// first. Returns the crew's size.
int RunWorkers(int wanted, WorkerJob job, void* context, char* alt_stacks);

#endif  // KEYSORT_DRIVER_CREW_WORKERS_H_
