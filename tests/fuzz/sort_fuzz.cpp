// Any bytes as a headword file, the first byte choosing the mode (odd for
// UTF-8), the threads and the size (its other bits): the sort core's order
// is a permutation of the records, writes exactly what the simple model of
// that mode writes, and passes the check. A scaled input is the rest of the
// bytes repeated to just below or above the size at which a default line
// count takes a second thread, the second byte saying how far, and ended by
// line feeds, carriage returns and CR LF as the first byte's last bits
// say; its order and its check must be those of one thread, and every line
// must be there.
// The UTF-8 model needs KOI8-R in iconv; without it UTF-8 inputs are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crew/plan.h"
#include "model_sort.h"
#include "model_utf8.h"
#include "sorted_text.h"

// The tests speak the tool's own names.
using namespace keysort;

namespace {

// Traps unless `order` holds each record once.
void ExpectPermutation(const std::vector<int32_t>& order) {
  std::vector<bool> seen(order.size());
  for (int32_t r : order) {
    if (r < 0 || r >= static_cast<int32_t>(order.size()) || seen[r])
      __builtin_trap();
    seen[r] = true;
  }
}

// Endings of a text: up to two of a line feed, a carriage return and CR LF.
const char* const kTails[] = {"",       "\n",     "\r",      "\r\n",
                              "\n\n",   "\n\r",   "\r\r",    "\n\r\n",
                              "\r\n\r", "\r\n\n", "\r\n\r\n"};
constexpr int kTailCount = sizeof kTails / sizeof *kTails;

// `seed` repeated to kBytesPerCountThread + offset bytes, then `tail`.
std::string Scaled(const std::string& seed, int offset, const char* tail) {
  const size_t size = size_t{kBytesPerCountThread} + offset;
  std::string text;
  text.reserve(size);
  while (text.size() < size) text.append(seed, 0, size - text.size());
  return text + tail;
}

// Traps unless `order` has a record for every line of `input`: one more
// than its line feeds, wherever its carriage returns stand.
void ExpectEveryLine(const std::string& input,
                     const std::vector<int32_t>& order) {
  if (order.size() !=
      static_cast<size_t>(std::count(input.begin(), input.end(), '\n')) + 1)
    __builtin_trap();
}

void AgreesWithOneThread(const std::string& input, bool utf8, int threads) {
  SortedText cut(input, utf8, threads);
  const std::vector<int32_t> order = cut.SortedOrder();
  ExpectPermutation(order);
  ExpectEveryLine(input, order);
  if (order != SortedText(input, utf8, 1).SortedOrder()) __builtin_trap();
  if (CheckedDisorder(input, utf8, threads) != CheckedDisorder(input, utf8, 1))
    __builtin_trap();
}

void AgreesWithTheModel(const std::string& input, bool utf8, int threads) {
  SortedText cut(input, utf8, threads);
  const std::vector<int32_t> order = cut.SortedOrder();
  ExpectPermutation(order);
  ExpectEveryLine(input, order);
  const std::string sorted = cut.Lines(order);
  const std::string model = utf8 ? ModelSortUtf8(input) : ModelSort(input);
  if (sorted != model) __builtin_trap();
  // A line that begins with U+FEFF and sorts first reads back as a
  // byte-order mark, so the check sees another first key.
  const std::string bom = "\xEF\xBB\xBF";
  const bool new_mark =
      utf8 && sorted.compare(0, 3, bom) == 0 && input.compare(0, 3, bom) != 0;
  if (!new_mark && CheckedDisorder(sorted, utf8) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool have_koi8 = HaveKoi8Iconv();
  if (size == 0) return 0;
  const bool utf8 = data[0] & 1;
  static const int kThreads[] = {1, 2, 3, 7, 64, 0};
  const int threads = kThreads[(data[0] >> 1) % 6];
  const bool scaled = (data[0] >> 1) / 6 % 2 == 1;
  if (utf8 && !have_koi8) return 0;
  if (scaled) {
    if (size < 3) return 0;
    const std::string seed(reinterpret_cast<const char*>(data) + 2, size - 2);
    const char* tail = kTails[(data[0] >> 1) / 12 % kTailCount];
    AgreesWithOneThread(Scaled(seed, static_cast<int8_t>(data[1]), tail), utf8,
                        threads);
    return 0;
  }
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  AgreesWithTheModel(input, utf8, threads);
  return 0;
}
