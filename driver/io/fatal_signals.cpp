// The fatal signals' handler and what it may read: only static storage.
#include "io/fatal_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "crew/workers.h"

namespace keysort {

namespace {

// The asynchronous signals whose default action ends the process, but
// SIGXFSZ; the real-time signals that the C library leaves free are added.
constexpr int kAsyncSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE,
    SIGALRM,   SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

alignas(16) char g_alt_stack[kSignalStackSize];

struct sigaction g_at_start[NSIG];
int g_dir_fd = -1;
char g_name[PATH_MAX];
volatile sig_atomic_t g_armed = 0;

bool IsCrash(int signal_number) {
  for (int s : kCrashSignals)
    if (s == signal_number) return true;
  return false;
}

// A fault that the kernel raised strikes again when the handler returns,
// now under the start disposition, which sees the real fault. Any other
// signal is raised again, and delivered once the handler returns.
extern "C" void RemoveAndDie(int signal_number, siginfo_t* info, void*) {
  if (g_armed) unlinkat(g_dir_fd, g_name, 0);
  g_armed = 0;
  sigaction(signal_number, &g_at_start[signal_number], nullptr);
  bool fault = signal_number == SIGSEGV || signal_number == SIGBUS ||
               signal_number == SIGILL || signal_number == SIGFPE;
  if (fault && info && info->si_code > 0) return;
  raise(signal_number);
}

sigset_t AsyncSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kAsyncSignals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

void Handle(int signal_number) {
  struct sigaction start;
  if (sigaction(signal_number, nullptr, &start) != 0) return;
  const bool crash = IsCrash(signal_number);
  if (start.sa_handler == SIG_IGN) {
    if (!crash) return;  // inherited, as under nohup
    // An ignored crash signal would let a raised one go on after the file
    // is gone; it ends the process as its default does.
    start.sa_handler = SIG_DFL;
    start.sa_flags &= ~SA_SIGINFO;
  }
  struct sigaction action {};
  action.sa_sigaction = RemoveAndDie;
  action.sa_flags = SA_SIGINFO | (crash ? SA_ONSTACK : 0);
  action.sa_mask = AsyncSet();
  g_at_start[signal_number] = start;  // before the handler can need it
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void HandleFatalSignals() {
  static bool handled = false;
  if (handled) return;
  handled = true;
  stack_t stack{};
  stack.ss_sp = g_alt_stack;
  stack.ss_size = sizeof g_alt_stack;
  sigaltstack(&stack, nullptr);
  for (int s : kCrashSignals) Handle(s);
  for (int s : kAsyncSignals) Handle(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) Handle(s);
}

void RemoveOnFatalSignal(int dir_fd, const char* name) {
  g_dir_fd = dir_fd;
  strncpy(g_name, name, sizeof g_name - 1);
  g_armed = 1;
}

void KeepOnFatalSignal() { g_armed = 0; }

FatalSignalsHeld::FatalSignalsHeld() {
  sigset_t held = AsyncSet();
  sigprocmask(SIG_BLOCK, &held, &before_);
}

FatalSignalsHeld::~FatalSignalsHeld() {
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace keysort
