// Alphabets: collations made from the default one by a few rules, written
// in a UTF-8 text, one a line:
//
//   keysort-alphabet 1
//   # a comment; blank lines are fine
//   after г: ґ Ґ
//   after е: є Є
//   after и: і І | ї Ї
//   same е: ё Ё
//   ignore: ' ’ ʼ
//
// `after X: ...` puts the characters listed in weights of their own right
// after X's, a space joining the characters of one weight and `|` starting
// the next; `same X: ...` gives them X's weight; `ignore: ...` has the key
// skip them. A character is one UTF-8 character or U+XXXX. A character
// listed moves from where the order had it, and each line takes the order
// as the lines above it left it. Weights are renumbered, never squeezed:
// an inserted weight comes right after its anchor's and every higher one
// moves up by one, whatever characters share it. In the default mode a
// character is its byte in KOI8-R, or in KOI8-U for є і ї ґ and their
// capitals, or KOI8-RU's for ў and Ў.
#ifndef KEYSORT_DRIVER_SORT_ALPHABET_H_
#define KEYSORT_DRIVER_SORT_ALPHABET_H_

#include <cstddef>

#include "order/collation.h"
#include "order/key_mode.h"

namespace keysort {

// The most weights the rules may add to the default order's 192.
constexpr int kMaxAddedWeights = kMaxWeights - 192;

// What the first line of an alphabet file says.
inline constexpr char kAlphabetHeader[] = "keysort-alphabet 1";

// Where and why an alphabet's rules fail: the line, from 1, and a reason of
// one line, its characters as the file has them.
struct AlphabetError {
  int line = 0;
  char reason[256] = {};
};

// The scratch that reading the rules takes: the order's tables, some
// 30 KiB, more than a caller's thread may have on its stack.
size_t CollationScratchSize();

// Makes `collation` the default one changed by the rules text[0, length),
// for `mode`: in the default mode its byte weights, with --utf8 its code
// points'. Returns false, with *error set, where a rule cannot be taken.
// Works in `scratch`, CollationScratchSize() bytes aligned as malloc
// aligns; allocates nothing and raises nothing.
bool MakeCollationIn(void* scratch, const char* text, size_t length,
                     KeyMode mode, Collation* collation, AlphabetError* error);

// The built-in alphabets, the one list that the tool, libkeysort and the
// SQLite extension read, and their names as messages list them.
constexpr const char* kBuiltInAlphabets[] = {"ru", "ru-yo", "uk", "be"};
constexpr int kBuiltInAlphabetCount =
    sizeof kBuiltInAlphabets / sizeof *kBuiltInAlphabets;
constexpr char kBuiltInAlphabetNames[] = "ru, ru-yo, uk, be";

// The rules of the built-in alphabet `name` for `mode` (one of
// kBuiltInAlphabets), or null for another name.
const char* BuiltInAlphabet(const char* name, KeyMode mode);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_ALPHABET_H_
