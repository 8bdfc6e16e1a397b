// What a key mode gives the cut, the sort and the check, which are templates
// on it and know no encoding.
//
// A key mode weighs a record's key as a run of weights, one byte each, that
// order the keys byte by byte; a position past the key's end weighs 0. A mode
// is a class with, side by side:
//   kMaxDepth        the most weights a key has;
//   kZeroMarksEnd    whether a carried weight of 0 always means the key has
//                    ended, so that the sort needs no key lengths;
//   kCheckRoom       room for the weights CheckWeights writes;
//   FirstWeight(record)         the weight its first position carries, 0
//                               for an empty key;
//   Scan(record, room, r)       the cut's look at record r's key (ScannedKey);
//   Pack(record, r, d)          its weights at d to d + 7, as the sort takes
//                               them, after those before d;
//   PackAt(record, room, r, d)  the same, whatever packs were taken before,
//                               `room` bytes readable at the record: the
//                               first of a part, which the sort takes
//                               afresh;
//   CheckWeights(record, length, weights)
//                               every weight of a key of `length` weights,
//                               for the check;
//   ExportedWeight(weight)      a check weight as the key's export gives it,
//                               ordered as the check weights are;
//   AllEnded(order, lo, hi, d)  where kZeroMarksEnd is false: whether the
//                               keys of the records order[lo, hi) have all
//                               ended before position d, which the sort
//                               asks of a group of weight 0 and of packs
//                               that end in one.
// The cut's first weights must be those that FirstWeight counts, or the
// first split places records in a neighbour's group; a pack's weights must
// be those CheckWeights gives, or the sort and the check disagree.
#ifndef KEYSORT_DRIVER_ORDER_KEY_MODE_H_
#define KEYSORT_DRIVER_ORDER_KEY_MODE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace keysort {

// The two key modes: bytes weighed through a collation (ByteKeys), and UTF-8
// characters weighed as their KOI8-R forms are (Utf8Keys).
enum class KeyMode { kBytes, kUtf8 };

// Eight weights of a key in one 64-bit word, the first in its most
// significant byte, so that packs compare as their weights do. The sort
// carries one with each record number.
using WeightPack = uint64_t;
constexpr int32_t kPackWeights = sizeof(WeightPack);

// How far the weight at position p of a pack, 0 to 7, is shifted in it.
constexpr int PackShift(int32_t p) { return 56 - 8 * p; }

// The weight at position p of `pack`.
inline unsigned PackWeight(WeightPack pack, int32_t p) {
  return pack >> PackShift(p) & 0xFF;
}

// `pack` with its weights from position `end` on cleared.
inline WeightPack PackBefore(WeightPack pack, int32_t end) {
  if (end >= kPackWeights) return pack;
  return end <= 0 ? 0 : pack & ~(~WeightPack{0} >> 8 * end);
}

// How two keys' weights, as CheckWeights gives them, of `a_length` and
// `b_length` weights, are ordered: below 0 where a sorts first, 0 where they
// are the same key, above 0 where b does. Positions past a key's end weigh 0
// and no key ends in a 0 weight, so a key that is the start of another
// sorts first. The one comparison of two keys: the check and the search
// for equal keys both come here.
inline int CompareWeights(const unsigned char* a, int32_t a_length,
                          const unsigned char* b, int32_t b_length) {
  const int order = memcmp(a, b, std::min(a_length, b_length));
  if (order != 0) return order;
  return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// Whether two keys whose first packs are equal are ordered by their lengths
// alone, as CompareWeights would order them. Where either key ends within its
// pack, the pack holds all of it, so the other key, equal to it that far,
// starts with it; the shorter goes first. Only two keys longer than a pack
// need their weights.
inline bool SettledByLength(int32_t x_length, int32_t y_length) {
  return x_length <= kPackWeights || y_length <= kPackWeights;
}

// The order of two keys that SettledByLength settles: the shorter first.
inline int ByLength(int32_t x_length, int32_t y_length) {
  return x_length < y_length ? -1 : x_length > y_length ? 1 : 0;
}

// --unique across a merge, the one rule of both merges: the key of the line
// written last, in `room` (kMaxKeyLength weights or more), so that a line of
// the same non-empty key is dropped.
class LastKey {
 public:
  explicit LastKey(unsigned char* room) : last_(room) {}

  // Whether a line whose key has these `length` weights repeats the key
  // written last; where it does not, its key becomes the last.
  bool Repeats(const unsigned char* weights, int32_t length) {
    if (length > 0 && written_ &&
        CompareWeights(weights, length, last_, length_) == 0)
      return true;
    memcpy(last_, weights, length);
    length_ = length;
    written_ = true;
    return false;
  }

 private:
  unsigned char* last_;
  int32_t length_ = 0;
  bool written_ = false;
};

// What the cut learns of a record's key.
struct ScannedKey {
  int32_t scanned;        // bytes of text before the key's end
  int32_t length;         // weights, weights of 0 at its end left out
  WeightPack first_pack;  // its weights at positions 0 to 7
  // The first of them, found apart, so that a caller that needs no more
  // costs the pack nothing.
  unsigned char first_weight;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_KEY_MODE_H_
