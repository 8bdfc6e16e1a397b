// How the driver's steps fail: a step names what it is doing and where, and
// a refusal of its own ends the run as a library failure code does.
#ifndef KEYSORT_DRIVER_IO_FAILURE_H_
#define KEYSORT_DRIVER_IO_FAILURE_H_

namespace keysort {

// The driver's own refusals, with the system error that says why, or a
// reason of their own.
struct Refusal {
  int error;                     // an errno value
  const char* reason = nullptr;  // said instead of the error, when set
};

// What the run is doing, so that a failure can say what failed and where.
struct Step {
  const char* what = "";
  const char* path = nullptr;

  void Doing(const char* step, const char* where) {
    what = step;
    path = where;
  }
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_FAILURE_H_
