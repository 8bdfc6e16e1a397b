// Any bytes as a headword file, the first byte choosing the mode (odd for
// UTF-8) and the threads (its other bits): the sort core's order is a
// permutation of the records, writes exactly what the simple model of that
// mode writes, and passes the check.
// The UTF-8 model needs KOI8-R in iconv; without it UTF-8 inputs are skipped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cut_text.h"
#include "model_sort.h"
#include "model_utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool have_koi8 = HaveKoi8Iconv();
  if (size == 0) return 0;
  const bool utf8 = data[0] & 1;
  static const int kThreads[] = {1, 2, 3, 7, 64, 0};
  const int threads = kThreads[(data[0] >> 1) % 6];
  if (utf8 && !have_koi8) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  CutText cut(input, utf8, threads);
  const std::vector<int32_t> order = cut.SortedOrder();
  std::vector<bool> seen(order.size());
  for (int32_t r : order) {
    if (r < 0 || r >= static_cast<int32_t>(order.size()) || seen[r])
      __builtin_trap();
    seen[r] = true;
  }
  const std::string sorted = cut.Lines(order);
  const std::string model = utf8 ? ModelSortUtf8(input) : ModelSort(input);
  if (sorted != model) __builtin_trap();
  // A line that begins with U+FEFF and sorts first reads back as a
  // byte-order mark, so the check sees another first key.
  const std::string bom = "\xEF\xBB\xBF";
  const bool new_mark =
      utf8 && sorted.compare(0, 3, bom) == 0 && input.compare(0, 3, bom) != 0;
  if (!new_mark && CheckedDisorder(sorted, utf8) != 0) __builtin_trap();
  return 0;
}
