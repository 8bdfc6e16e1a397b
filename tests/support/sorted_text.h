// A text sorted or checked by the sort core as keysort sorts it, through the
// same entry point, for tests and fuzzers that drive the core directly.
#ifndef KEYSORT_TESTS_SUPPORT_SORTED_TEXT_H_
#define KEYSORT_TESTS_SUPPORT_SORTED_TEXT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sort/sort_text.h"

// The tests speak the tool's own names.
using namespace keysort;

// Blocks exactly as large as asked, zero-filled, so that a sanitizer sees
// any use past one; freed with their owner.
class TestBlocks {
 public:
  void* operator()(long count, long size) {
    blocks_.emplace_back(new unsigned char[count * size]());
    return blocks_.back().get();
  }

 private:
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};

// `input` as keysort's text block holds it: the bytes and one spare.
inline std::vector<unsigned char> TextBlock(const std::string& input) {
  std::vector<unsigned char> data(input.begin(), input.end());
  data.push_back(0);
  return data;
}

class SortedText {
 public:
  // With `utf8`, keys are weighed as UTF-8 characters; the sort runs on
  // `threads` threads, 0 for the default; with `wide`, records start at
  // 64-bit offsets whatever the text's length.
  explicit SortedText(const std::string& input, bool utf8 = false,
                      int threads = 1, bool wide = false)
      : data_(TextBlock(input)), plan_(PlanThreads(threads)) {
    sorting_.wide = wide;
    SortText(&sorting_, plan_, utf8 ? KeyMode::kUtf8 : KeyMode::kBytes,
             data_.data(), static_cast<int64_t>(input.size()), blocks_);
  }

  // The same on the threads that `plan` gives.
  SortedText(const std::string& input, const ThreadPlan& plan)
      : data_(TextBlock(input)), plan_(plan) {
    SortText(&sorting_, plan_, KeyMode::kBytes, data_.data(),
             static_cast<int64_t>(input.size()), blocks_);
  }

  // The records as the sort cut them: their text, count and 32-bit starts,
  // unless the sort was told `wide`.
  const Records& records() const { return sorting_.records; }

  std::vector<int32_t> SortedOrder() const {
    const int32_t* order = sorting_.tables.order;
    return std::vector<int32_t>(order, order + sorting_.records.count);
  }

  // What keysort writes for the records in `order`: the bytes set aside
  // before the text, then each record's line with its line feed.
  std::string Lines(const std::vector<int32_t>& order) const {
    std::string out;
    if (sorting_.shape.prefix_length > 0)
      out.assign(reinterpret_cast<const char*>(sorting_.shape.prefix),
                 sorting_.shape.prefix_length);
    for (int32_t r : order)
      out.append(reinterpret_cast<const char*>(sorting_.Line(r)),
                 sorting_.LineEnd(r) - sorting_.Start(r));
    return out;
  }

  std::string SortedLines() const { return Lines(SortedOrder()); }

 private:
  std::vector<unsigned char> data_;
  ThreadPlan plan_;
  TestBlocks blocks_;
  Sorting sorting_;
};

// What keysort --check finds in `text`: the number of the first line out of
// order, from 1, or 0 when the lines are in order. On `threads` threads, 0
// for the default; with `wide`, records start at 64-bit offsets.
inline int32_t CheckedDisorder(const std::string& text, bool utf8 = false,
                               int threads = 0, bool wide = false) {
  std::vector<unsigned char> data = TextBlock(text);
  TestBlocks blocks;
  Sorting sorting;
  sorting.wide = wide;
  const ThreadPlan plan = PlanThreads(threads);
  int32_t r = CheckText(&sorting, plan, utf8 ? KeyMode::kUtf8 : KeyMode::kBytes,
                        data.data(), static_cast<int64_t>(text.size()), blocks);
  return r == sorting.records.count ? 0 : r + 1;
}

#endif  // KEYSORT_TESTS_SUPPORT_SORTED_TEXT_H_
