// An alphabet's rules file read whole, the same way for the tool and the
// library: within a limit, a folder said as one.
#ifndef KEYSORT_DRIVER_SORT_ALPHABET_FILE_H_
#define KEYSORT_DRIVER_SORT_ALPHABET_FILE_H_

#include <cstddef>

namespace keysort {

// The longest alphabet file read: far more rules than weights fit.
constexpr long kMaxAlphabetFile = 1 << 20;

// Reads the file at `path` whole into text[0, kMaxAlphabetFile + 1), its
// length into *length. Returns 0, or the error that says why it was not
// read: EISDIR for a folder, EFBIG for more than kMaxAlphabetFile bytes,
// else what opening or reading it gave. A FIFO is read as its writer writes
// it, once one opens it.
int ReadAlphabetFile(const char* path, char* text, size_t* length);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_ALPHABET_FILE_H_
