// The deliberately simple model of keysort's order, written from the rule:
// split at line feeds, weigh each key position, and let std::stable_sort
// order the weight vectors.
#ifndef KEYSORT_TESTS_SUPPORT_MODEL_SORT_H_
#define KEYSORT_TESTS_SUPPORT_MODEL_SORT_H_

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "order/collation.h"
#include "order/text.h"

// The tests speak the tool's own names.
using namespace keysort;

// The lines of `input` without carriage returns: n line feeds give n + 1.
inline std::vector<std::string> ModelLines(std::string input) {
  input.erase(std::remove(input.begin(), input.end(), '\r'), input.end());
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t lf; (lf = input.find('\n', begin)) != std::string::npos;
       begin = lf + 1)
    lines.push_back(input.substr(begin, lf - begin));
  lines.push_back(input.substr(begin));
  return lines;
}

// The lines as --check and --in-place read them: a UTF-8 byte-order mark
// at the first byte set aside, carriage returns dropped, a final line feed
// ending the last line.
inline std::vector<std::string> ModelCheckedLines(std::string text, bool utf8) {
  if (utf8 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  if (text.empty()) return {};
  if (text.back() == '\n') text.pop_back();
  return ModelLines(text);
}

// The line numbers in `keyed`, which pairs each key with its line's number,
// ordered by their keys; equal keys keep their input order.
template <typename Key>
std::vector<size_t> OrderByKey(std::vector<std::pair<Key, size_t>> keyed) {
  std::stable_sort(
      keyed.begin(), keyed.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<size_t> order;
  for (const auto& k : keyed) order.push_back(k.second);
  return order;
}

// The lines, each with its line feed, ordered by their keys.
template <typename Key>
std::string LinesByKey(const std::vector<std::string>& lines,
                       std::vector<std::pair<Key, size_t>> keyed) {
  std::string out;
  for (size_t i : OrderByKey(std::move(keyed))) out += lines[i] + "\n";
  return out;
}

// Each line's key as its weights, 0 past its end, beside its number.
using ModelWeights = std::array<int, kMaxKeyLength>;
inline std::vector<std::pair<ModelWeights, size_t>> ModelKeys(
    const std::vector<std::string>& lines) {
  SC_init();
  std::vector<std::pair<ModelWeights, size_t>> keyed;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string key = lines[i].substr(0, lines[i].find_first_of("=["));
    key.resize(std::min<size_t>(key.size(), kMaxKeyLength));
    ModelWeights w{};
    for (size_t p = 0; p < key.size(); ++p)
      w[p] = SC[static_cast<unsigned char>(key[p])];
    keyed.push_back({w, i});
  }
  return keyed;
}

// `lines` as --in-place writes them for `text`: each ending as the text's
// first line did, in a carriage return and a line feed or in a line feed,
// which a text of no line feed gets too.
inline std::string WithFirstLineEnd(const std::string& text,
                                    const std::string& lines) {
  const size_t line_feed = text.find('\n');
  if (line_feed == std::string::npos || line_feed == 0 ||
      text[line_feed - 1] != '\r')
    return lines;
  std::string crlf;
  for (char c : lines) crlf += c == '\n' ? "\r\n" : std::string(1, c);
  return crlf;
}

// What --in-place leaves of `text`: the text itself, to the byte, where
// --check finds it in order; else `lines`, what its sort writes, with the
// first line's line end.
inline std::string ModelInPlace(const std::string& text, bool in_order,
                                const std::string& lines) {
  return in_order ? text : WithFirstLineEnd(text, lines);
}

// The number of the first line, from 1, whose key in `keyed` sorts before
// the one above it, or 0 where none does; with `unique`, or whose non-empty
// key is the one above it. `empty` is the empty key.
template <typename Key>
size_t ModelFirstDisorder(const std::vector<std::pair<Key, size_t>>& keyed,
                          bool unique = false, const Key& empty = Key{}) {
  for (size_t i = 1; i < keyed.size(); ++i)
    if (keyed[i].first < keyed[i - 1].first ||
        (unique && keyed[i].first == keyed[i - 1].first &&
         !(keyed[i].first == empty)))
      return i + 1;
  return 0;
}

// What keysort writes for `input`.
inline std::string ModelSort(const std::string& input) {
  std::vector<std::string> lines = ModelLines(input);
  return LinesByKey(lines, ModelKeys(lines));
}

#endif  // KEYSORT_TESTS_SUPPORT_MODEL_SORT_H_
