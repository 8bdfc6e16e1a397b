// Any bytes as an alphabet file, the first byte choosing the mode (odd for
// UTF-8): the rules are taken or refused, never more; a refusal names a
// line of the text and a reason of one line; a collation made keeps every
// weight below kMaxWeights, its characters past the table in code point
// order, and skips a byte only where it says it skips bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "sort/alphabet.h"
#include "sort/make_collation.h"

using namespace keysort;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const KeyMode mode = data[0] & 1 ? KeyMode::kUtf8 : KeyMode::kBytes;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static Collation collation;
  AlphabetError error;
  if (!MakeCollation(text.data(), text.size(), mode, &collation, &error)) {
    const long lines = 1 + std::count(text.begin(), text.end(), '\n');
    if (error.line < 1 || error.line > lines) __builtin_trap();
    if (error.reason[0] == 0 || strchr(error.reason, '\n')) __builtin_trap();
    return 0;
  }
  bool skips = false;
  for (int b = 0; b < 256; ++b) {
    if (collation.weight[b] >= kMaxWeights) __builtin_trap();
    skips |= collation.ignored_byte[b];
  }
  if (skips != collation.ignores_bytes) __builtin_trap();
  for (int i = 1; i < collation.placed_count; ++i)
    if (collation.placed[i - 1].code_point >= collation.placed[i].code_point)
      __builtin_trap();
  return 0;
}
