// The one place that names both key modes: each step is chosen for the mode
// once, and the cut, the sort and the check run on that mode's weights.
#include "sort_setup.h"

#include <cstring>

#include "byte_keys.h"
#include "collation.h"
#include "cut.h"
#include "line_scan.h"
#include "order_check.h"
#include "radix_sort.h"

namespace {

// Calls work(keys) with the sorting's key mode.
template <typename Work>
auto WithKeys(const Sorting& sorting, Work work) {
  if (sorting.mode == KeyMode::kUtf8)
    return work(Utf8Keys(sorting.records.key_length, sorting.cursor));
  return work(ByteKeys());
}

}  // namespace

void PrepareText(Sorting* sorting, unsigned char* data, int32_t length) {
  if (sorting->mode == KeyMode::kUtf8 && length >= kByteOrderMarkLength &&
      memcmp(data, kByteOrderMark, kByteOrderMarkLength) == 0) {
    sorting->prefix = data;
    sorting->prefix_length = kByteOrderMarkLength;
    data += kByteOrderMarkLength;
    length -= kByteOrderMarkLength;
  }
  length = DropCarriageReturns(data, length);
  SC_init();
  if (sorting->final_line_ends && length == 0) {
    sorting->records = Records{data, 0, 0, nullptr, nullptr};
    return;
  }
  if (sorting->final_line_ends && data[length - 1] == '\n') --length;
  int32_t line_feeds = WithKeys(*sorting, [&](const auto& keys) {
    if (sorting->purpose == Purpose::kCheck)
      return CountLineFeeds(data, length);
    return CountByFirstWeight(data, length, keys, sorting->tables.counts);
  });
  sorting->records = Records{data, length, line_feeds + 1, nullptr, nullptr};
}

TableSizes SizeTables(const Sorting& sorting) {
  const int32_t count = sorting.records.count;
  const bool utf8 = sorting.mode == KeyMode::kUtf8;
  if (sorting.purpose == Purpose::kCheck) return {count, count, 0, 0, 0, 0, 0};
  // A carried 0 marks the end of a byte key, so only UTF-8 keys need their
  // lengths to sort; only the largest first group needs scratch.
  const int32_t scratch = LargestFirstGroup(sorting.tables.counts);
  return {count, utf8 ? count : 0, count,           scratch,
          count, scratch,          utf8 ? count : 0};
}

void CutAndSort(Sorting* sorting) {
  WithKeys(*sorting, [&](auto keys) {
    FirstSplit split(sorting->tables);
    Cut(&sorting->records, keys, &split);
    RadixSort(sorting->records, sorting->tables, keys);
  });
}

int32_t CutAndCheck(Sorting* sorting) {
  return WithKeys(*sorting, [&](const auto& keys) {
    Cut(&sorting->records, keys, nullptr);
    return FirstDisorder(sorting->records, keys);
  });
}
