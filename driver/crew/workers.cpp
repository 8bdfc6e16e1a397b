// The crew: threads made once, with signals held back, each waiting on a
// semaphore of its own until a task needs it. The calling thread sets the
// task, wakes the workers it needs, does its own share and waits until the
// last of them says it is done. At exit, every thread is woken to end and
// joined.
#include "crew/workers.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "crew/trace.h"

namespace keysort {

namespace {

// The task of the moment, written by the calling thread before it wakes
// anyone and read by the workers it woke: the semaphores order the two.
struct Task {
  CrewTask run = nullptr;
  void* context = nullptr;
  int crew = 1;
  bool ending = false;
  const char* phase = nullptr;
};

// Worker `worker`'s share of `task`, noted on the timeline.
void RunShare(const Task& task, int worker) {
  const TracePhase noted(task.phase, worker);
  task.run(task.context, worker, task.crew);
}

// Off the stack, so that a crew runs in the stack one thread needs.
struct Crew {
  Task task;
  int made = 0;  // threads: workers 1 to made
  pthread_t threads[kMaxWorkers];
  sem_t wake[kMaxWorkers];  // worker w waits on wake[w - 1]
  std::atomic<int> running{0};
  sem_t done;  // posted by the last worker of a task to finish
};
Crew g_crew;

void Wait(sem_t* semaphore) {
  while (sem_wait(semaphore) != 0 && errno == EINTR) {
  }
}

// A signal sent to this thread alone waits, held back: let it come now, as
// it would have come to the process.
void LetHeldSignalsCome() {
  sigset_t none, held;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &held);
  pthread_sigmask(SIG_SETMASK, &held, nullptr);
}

extern "C" void* Serve(void* argument) {
  const int worker = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  alignas(16) char alt_stack[kSignalStackSize];
  stack_t stack{};
  stack.ss_sp = alt_stack;
  stack.ss_size = sizeof alt_stack;
  // The stack the thread came with goes back before it ends: a sanitizer's
  // runtime releases the one it finds then as its own.
  stack_t before{};
  sigaltstack(&stack, &before);
  for (;;) {
    Wait(&g_crew.wake[worker - 1]);
    const Task task = g_crew.task;
    if (task.ending) break;
    if (task.run) RunShare(task, worker);
    // Before the task counts as done, so that the job cannot go on past it.
    LetHeldSignalsCome();
    if (g_crew.running.fetch_sub(1, std::memory_order_acq_rel) == 1)
      sem_post(&g_crew.done);
  }
  LetHeldSignalsCome();
  sigaltstack(&before, nullptr);
  return nullptr;
}

// Every signal but the crash signals, which a fault in the worker raises.
sigset_t AsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int s : kCrashSignals) sigdelset(&set, s);
  return set;
}

void EndThreads() {
  g_crew.task = Task{};
  g_crew.task.ending = true;
  for (int w = 1; w <= g_crew.made; ++w) sem_post(&g_crew.wake[w - 1]);
  for (int w = 1; w <= g_crew.made; ++w)
    pthread_join(g_crew.threads[w - 1], nullptr);
  g_crew.made = 0;
}

// A child of fork has the calling thread alone.
void ForgetThreads() {
  for (int w = 1; w <= g_crew.made; ++w) sem_init(&g_crew.wake[w - 1], 0, 0);
  sem_init(&g_crew.done, 0, 0);
  g_crew.made = 0;
}

// Makes threads until `wanted` workers are there, or until one cannot be
// made.
void MakeThreads(int wanted) {
  static bool first = true;
  if (first) {
    first = false;
    sem_init(&g_crew.done, 0, 0);
    atexit(EndThreads);
    pthread_atfork(nullptr, nullptr, ForgetThreads);
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kWorkerStackSize);
  sigset_t held = AsynchronousSignals(), before;
  pthread_sigmask(SIG_BLOCK, &held, &before);
  for (int w = g_crew.made + 1; w < wanted; ++w) {
    sem_init(&g_crew.wake[w - 1], 0, 0);
    if (pthread_create(&g_crew.threads[w - 1], &attributes, Serve,
                       reinterpret_cast<void*>(intptr_t{w})) != 0)
      break;
    g_crew.made = w;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
}

// Runs `task` on workers 0 to crew - 1, crew - 1 <= made.
void WorkCrew(const Task& task) {
  if (task.crew > 1) {
    g_crew.task = task;
    g_crew.running.store(task.crew - 1, std::memory_order_relaxed);
    for (int w = 1; w < task.crew; ++w) sem_post(&g_crew.wake[w - 1]);
  }
  if (task.run) RunShare(task, 0);
  if (task.crew > 1) Wait(&g_crew.done);
}

}  // namespace

int WorkOnCrew(int wanted, CrewTask task, void* context, const char* phase) {
  wanted = std::min(wanted, kMaxWorkers);
  if (wanted > g_crew.made + 1) MakeThreads(wanted);
  const int crew = std::max(1, std::min(wanted, g_crew.made + 1));
  WorkCrew(Task{task, context, crew, false, phase});
  return crew;
}

void TakeWorkersSignals() {
  if (g_crew.made > 0) WorkCrew(Task{nullptr, nullptr, g_crew.made + 1, false});
}

}  // namespace keysort
