// Any bytes as a headword file: the sort core's order is a permutation of
// the records and writes exactly what the simple model writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cut_text.h"
#include "model_sort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CutText cut(input);
  const std::vector<int32_t> order = cut.SortedOrder();
  std::vector<bool> seen(order.size());
  for (int32_t r : order) {
    if (r < 0 || r >= static_cast<int32_t>(order.size()) || seen[r])
      __builtin_trap();
    seen[r] = true;
  }
  if (cut.Lines(order) != ModelSort(input)) __builtin_trap();
  return 0;
}
