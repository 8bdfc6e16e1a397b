// A text cut into records with every table the sort needs, as keysort
// prepares it, for tests and fuzzers that drive the sort core directly.
#ifndef KEYSORT_TESTS_SUPPORT_CUT_TEXT_H_
#define KEYSORT_TESTS_SUPPORT_CUT_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "collation.h"
#include "records.h"
#include "utf8_keys.h"

class CutText {
 public:
  // With `utf8`, keys are weighed as UTF-8 characters.
  explicit CutText(const std::string& input, bool utf8 = false)
      : data_(input.begin(), input.end()), utf8_(utf8) {
    data_.push_back(0);
    int32_t length =
        DropCarriageReturns(data_.data(), static_cast<int32_t>(input.size()));
    SC_init();
    int32_t n =
        CountLines(data_.data(), length, utf8_, first_counts_.data()) + 1;
    start_.resize(n);
    key_length_.resize(n);
    records_ = {data_.data(), length, n, start_.data(), key_length_.data()};
    Cut(&records_, nullptr);
  }

  const Records& records() const { return records_; }

  // Cuts again, making the first split, and sorts.
  std::vector<int32_t> SortedOrder() const {
    const int32_t n = records_.count;
    // Scratch exactly as large as the sort may use, so that a sanitizer
    // sees any use beyond it.
    const int32_t scratch_size = LargestFirstGroup(first_counts_.data());
    std::vector<int32_t> order(n), scratch(scratch_size);
    std::vector<int32_t> counts = first_counts_;
    std::vector<CarriedWeights> carried(n), carried_scratch(scratch_size);
    std::vector<uint16_t> cursor(n);
    const SortTables tables{order.data(),   scratch.data(),
                            carried.data(), carried_scratch.data(),
                            counts.data(),  cursor.data()};
    std::vector<int32_t> start(n), key_length(n);
    Records records = records_;
    records.start = start.data();
    // As keysort cuts for the sort: key lengths for UTF-8 keys only.
    records.key_length = utf8_ ? key_length.data() : nullptr;
    Cut(&records, &tables);
    if (utf8_)
      SortUtf8Records(records, tables);
    else
      SortRecords(records, tables);
    return order;
  }

  // The records' lines in `order`, each with its line feed.
  std::string Lines(const std::vector<int32_t>& order) const {
    std::string out;
    for (int32_t r : order)
      out.append(data_.data() + start_[r], records_.LineEnd(r) - start_[r]);
    return out;
  }

 private:
  void Cut(Records* records, const SortTables* first_split) const {
    if (utf8_)
      CutUtf8Records(records, first_split);
    else
      CutRecords(records, first_split);
  }

  std::vector<char> data_;
  std::vector<int32_t> start_, key_length_;
  std::vector<int32_t> first_counts_ = std::vector<int32_t>(kCounterCount);
  Records records_;
  bool utf8_;
};

#endif  // KEYSORT_TESTS_SUPPORT_CUT_TEXT_H_
