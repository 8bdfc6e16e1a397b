// How the files of one command line are sorted and checked: the same for
// every file, made once from the options, and read by every road (in
// memory, in runs, the check, the merge) through the job that holds them.
#ifndef KEYSORT_DRIVER_SORT_SETTINGS_H_
#define KEYSORT_DRIVER_SORT_SETTINGS_H_

#include "crew/plan.h"
#include "order/collation.h"
#include "order/key_mode.h"
#include "sort/budget.h"
#include "sort/sorting.h"

namespace keysort {

struct Settings {
  // The plan of threads, which every step asks.
  ThreadPlan plan{1, 0};
  KeyMode mode = KeyMode::kBytes;
  // The order of the keys: the default one, or the alphabet's.
  const Collation* collation = &kDefaultCollation;
  bool unique = false;
  // --encoding=strict: a text in the other mode's encoding is refused.
  bool strict_encoding = false;
  // What a text may take in memory, made afresh for each file, since an
  // address-space limit leaves less once blocks are mapped; and the folder
  // for the runs of a text past it.
  MemoryBudget budget;
  const char* temporary_folder = nullptr;
};

inline bool Utf8(const Settings& settings) {
  return settings.mode == KeyMode::kUtf8;
}

// A sorting of a text as the settings order it: their collation, and with
// --unique a check that finds equal keys.
inline void OrderAs(const Settings& settings, Sorting* sorting) {
  sorting->request.collation = settings.collation;
  sorting->request.unique = settings.unique;
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_SETTINGS_H_
