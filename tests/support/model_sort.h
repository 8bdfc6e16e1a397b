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

// `lines` as a file sorted in place from `text` holds them: with CR LF
// where every line feed of the text followed a carriage return.
inline std::string WithLineEndsOf(const std::string& text,
                                  const std::string& lines) {
  const size_t line_feeds = std::count(text.begin(), text.end(), '\n');
  size_t after_returns = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; ++at)
    ++after_returns;
  if (line_feeds == 0 || after_returns != line_feeds) return lines;
  std::string crlf;
  for (char c : lines) crlf += c == '\n' ? "\r\n" : std::string(1, c);
  return crlf;
}

// What keysort writes for `input`.
inline std::string ModelSort(const std::string& input) {
  std::vector<std::string> lines = ModelLines(input);
  return LinesByKey(lines, ModelKeys(lines));
}

#endif  // KEYSORT_TESTS_SUPPORT_MODEL_SORT_H_
