// Fatal signals: whatever ends the process by a signal first removes the one
// file it was making.
//
// Every signal whose default action ends the process is handled, but
// SIGXFSZ, which the process ignores (standard_streams.h). The
// handler removes the file named to it, gives the signal back the
// disposition it had at start (so that a sanitizer's own handler still
// reports) and lets it end the process. Asynchronous signals ignored at
// start stay ignored, as under nohup. The crash signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT) are handled whatever their start
// disposition, on a stack of their own, and are never held back. A SIGKILL,
// and so a hard CPU limit or the out-of-memory killer, leaves the file where
// it has a name by then (output_file.h).
#ifndef KEYSORT_DRIVER_IO_FATAL_SIGNALS_H_
#define KEYSORT_DRIVER_IO_FATAL_SIGNALS_H_

#include <csignal>

namespace keysort {

// Installs the handler, once a process. Handled signals whose handler the
// system refuses are skipped.
void HandleFatalSignals();

// From now on the handler removes `name` in the folder `dir_fd`; copies the
// name. Call with the signals held.
void RemoveOnFatalSignal(int dir_fd, const char* name);

// The file is no longer the handler's to remove. Call with the signals held.
void KeepOnFatalSignal();

// Holds the asynchronous fatal signals back while it lives, so that the
// handler never sees a half-made name or removes one that is no longer
// ours. The crash signals are never held.
class FatalSignalsHeld {
 public:
  FatalSignalsHeld();
  ~FatalSignalsHeld();
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  void operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_FATAL_SIGNALS_H_
