// The driver's own refusals. They end the run as a library failure code
// does, with the system error that says why.
#ifndef KEYSORT_DRIVER_REFUSAL_H_
#define KEYSORT_DRIVER_REFUSAL_H_

struct Refusal {
  int error;  // an errno value
};

#endif  // KEYSORT_DRIVER_REFUSAL_H_
