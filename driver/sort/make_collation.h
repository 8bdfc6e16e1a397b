// An alphabet's collation made in scratch from mylib's Calloc, for the
// tool, whose every block comes from there; the library, which prints
// nothing, makes its own scratch.
#ifndef KEYSORT_DRIVER_SORT_MAKE_COLLATION_H_
#define KEYSORT_DRIVER_SORT_MAKE_COLLATION_H_

#include <cstddef>
#include <cstdlib>

#include "mylib.h"
#include "order/collation.h"
#include "order/key_mode.h"
#include "sort/alphabet.h"

namespace keysort {

// MakeCollationIn in scratch from Calloc, which raises as it does.
inline bool MakeCollation(const char* text, size_t length, KeyMode mode,
                          Collation* collation, AlphabetError* error) {
  void* scratch = Calloc(1, static_cast<long>(CollationScratchSize()));
  const bool made =
      MakeCollationIn(scratch, text, length, mode, collation, error);
  free(scratch);
  return made;
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_MAKE_COLLATION_H_
