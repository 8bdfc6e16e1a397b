// The order an alphabet's rules build: the characters of the default order
// and the classes they are in, each class a weight, in the units of the key
// mode (bytes, or code points), and the collation made from them.
#ifndef KEYSORT_DRIVER_SORT_ALPHABET_ORDER_H_
#define KEYSORT_DRIVER_SORT_ALPHABET_ORDER_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "order/collation.h"
#include "order/koi8.h"
#include "order/text.h"
#include "order/utf8_keys.h"
#include "sort/alphabet.h"

namespace keysort {

// The default order's weights, 0 to 191, each a class of its own to start.
constexpr int kDefaultWeights = 192;
static_assert(kDefaultWeights + kMaxAddedWeights == kMaxWeights, "weights");

// What a character belongs to besides a class.
constexpr int16_t kNoClass = -1;  // weighed by its code point
constexpr int16_t kSkipped = -2;  // ignored

// The characters of the order and the classes they are in, in the units
// of the key mode: bytes, or code points.
class AlphabetOrder {
 public:
  explicit AlphabetOrder(KeyMode mode) : mode_(mode) {
    for (int w = 0; w < kDefaultWeights; ++w)
      weights_[w] = static_cast<int16_t>(w);
    count_ = kDefaultWeights;
    next_class_ = kDefaultWeights;
    const Collation& d = kDefaultCollation;
    for (int b = 0; b < 256; ++b) class_of_byte_[b] = d.weight[b];
    for (uint32_t cp = 0; cp < kTabledCodePoints; ++cp)
      class_of_cp_[cp] =
          d.of_code_point[cp] == kByCodePoint ? kNoClass : d.of_code_point[cp];
  }

  // The unit of a character in this mode: its byte, or its code point; -1
  // for a character that the default mode's 8-bit text cannot hold.
  int64_t UnitOf(uint32_t code_point) const {
    if (mode_ == KeyMode::kUtf8) return code_point;
    return EightBitByte(code_point);
  }

  int16_t ClassOf(int64_t unit) const {
    if (mode_ != KeyMode::kUtf8) return class_of_byte_[unit];
    if (unit < kTabledCodePoints) return class_of_cp_[unit];
    const int at = FindBeyond(static_cast<uint32_t>(unit));
    return at < 0 ? kNoClass : class_beyond_[at];
  }

  // Puts `unit` in `klass`; false where no more characters past the table
  // fit.
  bool Put(int64_t unit, int16_t klass) {
    if (mode_ != KeyMode::kUtf8) {
      class_of_byte_[unit] = klass;
      for (const Koi8uLetter& letter : kKoi8uLetters)
        reads_koi8u_ |= letter.byte == unit;
      return true;
    }
    if (unit < kTabledCodePoints) {
      class_of_cp_[unit] = klass;
      return true;
    }
    int at = FindBeyond(static_cast<uint32_t>(unit));
    if (at < 0) {
      if (beyond_count_ == kMaxPlacedBeyond) return false;
      at = beyond_count_++;
      cp_beyond_[at] = static_cast<uint32_t>(unit);
    }
    class_beyond_[at] = klass;
    return true;
  }

  // The line that listed `unit` before, or 0; and notes that `line` does.
  // The line a unit was listed on, 0 for none, and the character that
  // listed it: another one where two share a byte.
  int ListedOn(int64_t unit, uint32_t* code_point) const {
    for (int i = 0; i < listed_count_; ++i)
      if (listed_unit_[i] == unit) {
        *code_point = listed_code_point_[i];
        return listed_line_[i];
      }
    return 0;
  }
  bool NoteListed(int64_t unit, uint32_t code_point, int line) {
    if (listed_count_ == kMaxListed) return false;
    listed_unit_[listed_count_] = unit;
    listed_code_point_[listed_count_] = code_point;
    listed_line_[listed_count_++] = line;
    return true;
  }

  // A new class right after the weight at `position`; -1 where none fits.
  int16_t InsertAfter(int position) {
    if (count_ == kMaxWeights) return -1;
    std::copy_backward(weights_ + position + 1, weights_ + count_,
                       weights_ + count_ + 1);
    weights_[position + 1] = next_class_;
    ++count_;
    return next_class_++;
  }

  int PositionOf(int16_t klass) const {
    return static_cast<int>(std::find(weights_, weights_ + count_, klass) -
                            weights_);
  }

  // The collation the order now makes.
  void Make(Collation* c) const {
    *c = kDefaultCollation;
    c->reads_koi8u = reads_koi8u_;
    int16_t weight_of_class[kMaxWeights + 1];
    for (int p = 0; p < count_; ++p)
      weight_of_class[weights_[p]] = static_cast<int16_t>(p);
    auto weight = [&](int16_t klass) {
      return static_cast<unsigned char>(weight_of_class[klass]);
    };
    if (mode_ != KeyMode::kUtf8) {
      for (int b = 0; b < 256; ++b) {
        c->ignored_byte[b] = class_of_byte_[b] == kSkipped;
        c->weight[b] = c->ignored_byte[b] ? 0 : weight(class_of_byte_[b]);
        c->ignores_bytes |= c->ignored_byte[b];
      }
      return;
    }
    for (uint32_t cp = 0; cp < kTabledCodePoints; ++cp) {
      const int16_t klass = class_of_cp_[cp];
      c->of_code_point[cp] = klass < 0 ? kByCodePoint : weight(klass);
      if (klass == kSkipped) {
        c->ignored_code_point[cp / 64] |= uint64_t{1} << cp % 64;
        c->ignores_characters = true;
      }
    }
    int order[kMaxPlacedBeyond];
    for (int i = 0; i < beyond_count_; ++i) order[i] = i;
    std::sort(order, order + beyond_count_,
              [&](int a, int b) { return cp_beyond_[a] < cp_beyond_[b]; });
    c->placed_count = 0;
    for (int k = 0; k < beyond_count_; ++k) {
      const int i = order[k];
      if (class_beyond_[i] == kNoClass) continue;
      c->placed[c->placed_count++] = {cp_beyond_[i],
                                      class_beyond_[i] == kSkipped
                                          ? kByCodePoint
                                          : weight(class_beyond_[i])};
      c->ignores_characters |= class_beyond_[i] == kSkipped;
    }
  }

 private:
  static constexpr int kMaxListed = 1024;

  int FindBeyond(uint32_t cp) const {
    for (int i = 0; i < beyond_count_; ++i)
      if (cp_beyond_[i] == cp) return i;
    return -1;
  }

  KeyMode mode_;
  int16_t weights_[kMaxWeights];  // the class of each weight, in turn
  int count_;
  int16_t next_class_;
  int16_t class_of_byte_[256];
  int16_t class_of_cp_[kTabledCodePoints];
  uint32_t cp_beyond_[kMaxPlacedBeyond];
  int16_t class_beyond_[kMaxPlacedBeyond];
  int beyond_count_ = 0;
  bool reads_koi8u_ = false;
  int64_t listed_unit_[kMaxListed];
  uint32_t listed_code_point_[kMaxListed];
  int listed_line_[kMaxListed];
  int listed_count_ = 0;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_SORT_ALPHABET_ORDER_H_
