// The deliberately simple model of the UTF-8 order, written from the rule:
// each key character gets a weight (class, value), KOI8-R characters first by
// their KOI8-R byte's weight, other characters next by code point, invalid
// bytes last by value; std::stable_sort orders the weight vectors. Which
// characters KOI8-R holds is iconv's word, so the model needs KOI8-R in the
// C library's iconv (HaveKoi8Iconv).
#ifndef KEYSORT_TESTS_SUPPORT_MODEL_UTF8_H_
#define KEYSORT_TESTS_SUPPORT_MODEL_UTF8_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "koi8_iconv.h"
#include "model_sort.h"
#include "order/collation.h"
#include "order/text.h"

// The tests speak the tool's own names.
using namespace keysort;

// The code point of the well-formed sequence at text[i], and its length; or
// length 0. Reads the length from the lead byte, then rejects what the
// encoding forbids: missing continuations, overlong forms, surrogates and
// values past U+10FFFF.
inline int ModelDecode(const std::string& text, size_t i, uint32_t* cp) {
  unsigned char lead = text[i];
  int length = lead < 0x80       ? 1
               : lead >> 5 == 6  ? 2
               : lead >> 4 == 14 ? 3
               : lead >> 3 == 30 ? 4
                                 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  static const unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t value = lead & kLeadBits[length];
  for (int k = 1; k < length; ++k) {
    unsigned char c = text[i + k];
    if ((c & 0xC0) != 0x80) return 0;
    value = value << 6 | (c & 0x3F);
  }
  if (value < kSmallest[length] || (value >= 0xD800 && value <= 0xDFFF) ||
      value > 0x10FFFF)
    return 0;
  *cp = value;
  return length;
}

// Each line's key as its UTF-8 weights, (class, value) pairs, weights of 0
// at its end left out, beside its number.
using ModelUtf8Weight = std::pair<int, uint32_t>;
inline std::vector<std::pair<std::vector<ModelUtf8Weight>, size_t>>
ModelKeysUtf8(const std::vector<std::string>& lines) {
  SC_init();
  static const std::map<uint32_t, unsigned char> koi8 = Koi8UpperHalfByIconv();
  using Weight = ModelUtf8Weight;
  std::vector<std::pair<std::vector<Weight>, size_t>> keyed;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    std::vector<Weight> key;
    for (size_t i = 0; i < line.size() && key.size() < kMaxKeyLength;) {
      if (line[i] == '=' || line[i] == '[') break;
      uint32_t cp = 0;
      int length = ModelDecode(line, i, &cp);
      if (length == 0) {
        key.push_back({2, static_cast<unsigned char>(line[i])});
        ++i;
        continue;
      }
      i += length;
      auto in_koi8 = koi8.find(cp);
      if (cp < 0x80)
        key.push_back({0, SC[cp]});
      else if (in_koi8 != koi8.end())
        key.push_back({0, SC[in_koi8->second]});
      else
        key.push_back({1, cp});
    }
    // A position past the end weighs as the lowest weight, NUL's.
    while (!key.empty() && key.back() == Weight{0, 0}) key.pop_back();
    keyed.push_back({key, n});
  }
  return keyed;
}

// What keysort --utf8 writes for the lines of `input`, which has no
// byte-order mark of its own.
inline std::string ModelSortUtf8Lines(const std::string& input) {
  std::vector<std::string> lines = ModelLines(input);
  return LinesByKey(lines, ModelKeysUtf8(lines));
}

// What keysort --utf8 writes for `input`. One byte-order mark at its start
// is set aside and written first; a second one is a character.
inline std::string ModelSortUtf8(const std::string& input) {
  const std::string bom = "\xEF\xBB\xBF";
  if (input.compare(0, bom.size(), bom) == 0)
    return bom + ModelSortUtf8Lines(input.substr(bom.size()));
  return ModelSortUtf8Lines(input);
}

#endif  // KEYSORT_TESTS_SUPPORT_MODEL_UTF8_H_
