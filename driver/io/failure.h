// How the driver's steps fail: a step names what it is doing and where, and
// a refusal of its own ends the process as a library failure code does.
#ifndef KEYSORT_DRIVER_IO_FAILURE_H_
#define KEYSORT_DRIVER_IO_FAILURE_H_

namespace keysort {

// The driver's own refusals, with the system error that says why, or a
// reason of their own.
struct Refusal {
  int error;                     // an errno value
  const char* reason = nullptr;  // said instead of the error, when set
};

// The words a failed step's message begins with, one table for every step
// a job takes: "keysort: WHAT: PATH: REASON".
constexpr char kCannotReadInput[] = "cannot read input";
constexpr char kWriteFailed[] = "write failed";
constexpr char kCannotSort[] = "cannot sort";
constexpr char kInputTooLarge[] = "input too large";
constexpr char kWrongEncoding[] = "wrong encoding";
constexpr char kCannotOpenInput[] = "cannot open input";
constexpr char kCannotSortInPlace[] = "cannot sort in place";
constexpr char kCannotReplaceInput[] = "cannot replace input";
constexpr char kCannotReadTemporaryFile[] = "cannot read temporary file";
constexpr char kCannotCreateOutput[] = "cannot create output";
constexpr char kCannotCheck[] = "cannot check";
constexpr char kCannotWriteTemporaryFile[] = "cannot write temporary file";
constexpr char kCannotReplaceOutput[] = "cannot replace output";
constexpr char kCannotNameOutput[] = "cannot name output";
constexpr char kCannotMeasureInput[] = "cannot measure input";
constexpr char kCannotCreateTemporaryFile[] = "cannot create temporary file";

// What the job is doing, so that a failure can say what failed and where.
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
