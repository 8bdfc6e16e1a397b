// --alphabet: the order that a built-in alphabet's name or a file's rules
// make, taken once every argument is judged and before any input is read.
#ifndef KEYSORT_DRIVER_COMMAND_LINE_ALPHABET_OPTION_H_
#define KEYSORT_DRIVER_COMMAND_LINE_ALPHABET_OPTION_H_

#include "command_line/options.h"

namespace keysort {

// Makes options->collation the one options->alphabet names, for the key
// mode the options give: a built-in alphabet, or the rules of the file it
// names. Where the file cannot be read or a rule cannot be taken, reports
// it in one line and returns false; nothing else is touched.
bool TakeAlphabet(Options* options);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_COMMAND_LINE_ALPHABET_OPTION_H_
