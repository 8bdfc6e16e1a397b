// The command line's mistakes: the options that cannot go together, and
// the message of each mistake.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_MISTAKES_H_
#define KEYSORT_DRIVER_COMMAND_LINE_MISTAKES_H_

#include "command_line/options.h"

namespace keysort {

// `options` refused for `mistake`, which names `culprit` where it has one.
inline Options Mistaken(Options options, Options::Mistake mistake,
                        const char* culprit = nullptr) {
  options.action = Options::Action::kMistake;
  options.mistake = mistake;
  options.culprit = culprit;
  return options;
}

// The options as read, judged by how they combine and the paths they need:
// the first mistake, else the options to run. `last_option` is named where
// no path follows it.
Options Combined(Options options, const char* last_option);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_MISTAKES_H_
