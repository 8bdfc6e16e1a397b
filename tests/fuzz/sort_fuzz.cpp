// Any bytes as a headword file, the first byte choosing the mode (odd for
// UTF-8): the sort core's order is a permutation of the records and writes
// exactly what the simple model of that mode writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cut_text.h"
#include "model_sort.h"
#include "model_utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool utf8 = data[0] & 1;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  CutText cut(input, utf8);
  const std::vector<int32_t> order = cut.SortedOrder();
  std::vector<bool> seen(order.size());
  for (int32_t r : order) {
    if (r < 0 || r >= static_cast<int32_t>(order.size()) || seen[r])
      __builtin_trap();
    seen[r] = true;
  }
  const std::string model = utf8 ? ModelSortUtf8(input) : ModelSort(input);
  if (cut.Lines(order) != model) __builtin_trap();
  return 0;
}
