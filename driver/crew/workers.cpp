// The crew: threads made with signals held back, started together through a
// gate once the crew's size is known, and joined in order.
#include "crew/workers.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE,
                                 SIGTRAP, SIGSYS, SIGABRT};

struct Crew {
  WorkerJob job;
  void* context;
  char* alt_stacks;
  int size = 1;
  bool open = false;
  std::mutex mutex;
  std::condition_variable opened;
};

struct Seat {
  Crew* crew;
  int worker;
};

extern "C" void* Work(void* argument) {
  Seat* seat = static_cast<Seat*>(argument);
  Crew& crew = *seat->crew;
  stack_t stack{};
  stack.ss_sp = crew.alt_stacks + (seat->worker - 1) * kSignalStackSize;
  stack.ss_size = kSignalStackSize;
  // The stack the thread came with goes back before it ends: a sanitizer's
  // runtime releases the one it finds then as its own.
  stack_t before{};
  sigaltstack(&stack, &before);
  {
    std::unique_lock<std::mutex> lock(crew.mutex);
    crew.opened.wait(lock, [&] { return crew.open; });
  }
  crew.job(crew.context, seat->worker, crew.size);
  // A signal sent to this thread alone waits, held back, and would end
  // with it: let it come now, as it would have come to the process.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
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

}  // namespace

int RunWorkers(int wanted, WorkerJob job, void* context, char* alt_stacks) {
  wanted = std::min(wanted, kMaxWorkers);
  Crew crew;
  crew.job = job;
  crew.context = context;
  crew.alt_stacks = alt_stacks;
  // Off the stack, so that a crew runs in the stack one thread needs: one
  // crew runs at a time, and no job runs a crew of its own.
  static Seat seats[kMaxWorkers];
  static pthread_t threads[kMaxWorkers];
  int made = 0;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kWorkerStackSize);
  sigset_t held = AsynchronousSignals(), before;
  pthread_sigmask(SIG_BLOCK, &held, &before);
  for (int worker = 1; worker < wanted; ++worker, ++made) {
    seats[made] = {&crew, worker};
    if (pthread_create(&threads[made], &attributes, Work, &seats[made]) != 0)
      break;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  {
    std::lock_guard<std::mutex> lock(crew.mutex);
    crew.size = made + 1;
    crew.open = true;
  }
  crew.opened.notify_all();
  job(context, 0, crew.size);
  for (int t = 0; t < made; ++t) pthread_join(threads[t], nullptr);
  return crew.size;
}
