// A text being sorted or checked: what was asked, what preparing the text
// found, its records and tables, and the one place that names both key
// modes, so that each step is chosen for the mode once.
#ifndef KEYSORT_DRIVER_SORT_SORTING_H_
#define KEYSORT_DRIVER_SORT_SORTING_H_

#include <cstddef>
#include <cstdint>

#include "crew/plan.h"
#include "crew/tables.h"
#include "order/byte_keys.h"
#include "order/collation.h"
#include "order/cursor_keys.h"
#include "order/first_split.h"
#include "order/key_mode.h"
#include "order/text.h"
#include "order/utf8_keys.h"

namespace keysort {

enum class Purpose { kSort, kCheck };

// What SortText and CheckText raise for a text of more than kMaxLines
// lines, which record numbers do not reach, once its lines are counted.
struct TooManyLines {};

// What a caller asks of a sort or a check.
struct SortRequest {
  KeyMode mode = KeyMode::kBytes;
  const Collation* collation = &kDefaultCollation;
  Purpose purpose = Purpose::kSort;
  // Whether a final line feed ends the last line, so that an empty text has
  // no lines, instead of starting an empty one. Always so for a check.
  bool final_line_ends = false;
  // Whether a check finds a non-empty key equal to the one above it too.
  bool unique = false;
  // Whether the data starts the text, where a byte-order mark may stand: not
  // so for a chunk after the first.
  bool starts_text = true;
};

// What preparing the text finds, before its records are cut.
struct TextShape {
  // Bytes set aside before the text and written first: a UTF-8 byte-order
  // mark.
  const unsigned char* prefix = nullptr;
  int32_t prefix_length = 0;
  // The text as its lines are read, after the byte-order mark, its
  // carriage returns dropped: whether it ends with a line feed. And whether
  // its first line ended in a carriage return and a line feed, the line end
  // a file sorted in place keeps.
  bool ended = false;
  bool first_line_crlf = false;
  // Whether 8-bit keys skip bytes: the collation ignores some, and the text
  // holds one.
  bool skips_bytes = false;
};

// A text being sorted or checked, in the parts each phase fills: what was
// asked, the plan, the text's shape, the records the cut makes, the tables
// the sort orders and the crews' own, and the lines left to write. The
// caller holds it, so that each block is reachable from the moment it is
// allocated.
struct Sorting {
  SortRequest request;
  // The threads each step takes, the caller's plan; the sort's crew, once
  // planned, in `crew`.
  const ThreadPlan* plan = nullptr;
  TextShape shape;
  // The records. Their starts are 32-bit, in records.start, unless `wide`:
  // then 64-bit, in wide_start. PrepareText sets `wide` for a text of more
  // than kMaxNarrowLength bytes; a caller may set it first, to have them
  // wide whatever the length.
  Records records{};
  bool wide = false;
  int64_t* wide_start = nullptr;
  SortTables tables{};
  Utf8Cursor* cursor = nullptr;  // UTF-8 keys only
  CrewTables crew{};
  // The lines to write: the first `lines` records of tables.order, all of
  // them unless DropDuplicateKeys took some out.
  int32_t lines = 0;

  // Whether the key mode reads its keys through cursors, which the sort
  // keeps with the keys' lengths.
  bool CursorKeyed() const {
    return request.mode == KeyMode::kUtf8 || shape.skips_bytes;
  }

  // Calls work(records) with the records as their starts' width holds them.
  template <typename Work>
  auto WithRecords(Work work) const {
    if (!wide) return work(records);
    return work(WideRecords{records.data, records.length, records.count,
                            wide_start, records.key_length});
  }
  int64_t Start(int32_t r) const {
    return wide ? wide_start[r] : records.start[r];
  }
  const unsigned char* Line(int32_t r) const { return records.data + Start(r); }
  // One past record r's line feed.
  int64_t LineEnd(int32_t r) const {
    return r + 1 < records.count ? Start(r + 1) : records.length + 1;
  }
};

// Calls work(keys) with the key mode of `mode` under `collation`, 8-bit
// keys skipping bytes where `skips_bytes`; cursor keys read `key_length` and
// move `cursor`, which may be null where no sort reads them.
template <typename Work>
auto WithKeysOf(KeyMode mode, const Collation& collation, bool skips_bytes,
                const int32_t* key_length, Utf8Cursor* cursor, Work work) {
  if (mode == KeyMode::kUtf8 && collation.ignores_characters)
    return work(SkippingUtf8Keys(collation, key_length, cursor));
  if (mode == KeyMode::kUtf8)
    return work(Utf8Keys(collation, key_length, cursor));
  if (skips_bytes) return work(SkippingByteKeys(collation, key_length, cursor));
  return work(ByteKeys(collation));
}

// Calls work(keys) with the sorting's key mode.
template <typename Work>
auto WithKeys(const Sorting& sorting, Work work) {
  return WithKeysOf(sorting.request.mode, *sorting.request.collation,
                    sorting.shape.skips_bytes, sorting.records.key_length,
                    sorting.cursor, work);
}

// Calls work(keys, records) with the sorting's key mode and its records at
// their starts' width.
template <typename Work>
auto WithKeysAndRecords(const Sorting& sorting, Work work) {
  return WithKeys(sorting, [&](auto keys) {
    return sorting.WithRecords(
        [&](auto records) { return work(keys, records); });
  });
}

// Record r's line, and its length without its line feed.
inline const char* LineText(const Sorting& sorting, int32_t r) {
  return reinterpret_cast<const char*>(sorting.Line(r));
}
inline size_t LineLength(const Sorting& sorting, int32_t r) {
  return static_cast<size_t>(sorting.LineEnd(r) - 1 - sorting.Start(r));
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_SORTING_H_
