// A line's key as bytes that any engine sorts as keysort does: compared as
// plain bytes, the shorter first where one is the start of the other, the
// keys of two lines order as their keys do, and tie where theirs tie.
//
// They are the weights the key mode gives the key, as the check compares
// them, weights of 0 at its end left out: in the default mode a key byte's
// weight through the collation table; with --utf8 a weight byte, one for a
// character that KOI8-R holds, 255 and the code point in three bytes for
// any other. --keys writes them as two lowercase hex digits each.
#ifndef KEYSORT_DRIVER_ORDER_KEY_EXPORT_H_
#define KEYSORT_DRIVER_ORDER_KEY_EXPORT_H_

#include <cstdint>

#include "order/cursor_keys.h"
#include "order/utf8_keys.h"

namespace keysort {

// The bytes of a line that hold its key, and the bytes past them that a
// weight may look at, in either mode.
constexpr int32_t kKeyHeadRoom = kMaxKeySpan + kMaxWeightBytes;

// The most bytes a key takes, and the room ExportKey writes into.
constexpr int32_t kMaxExportedKey = kMaxUtf8KeyBytes + kMaxWeightBytes;

// Writes the key of the line at `line` into `key`, which has room for
// kMaxExportedKey bytes, and returns its length. `room` bytes are readable
// at `line`: the whole line and a line feed, or at least kKeyHeadRoom
// bytes of it. Carriage returns must be dropped first.
template <typename Keys>
int32_t ExportKey(const Keys& keys, const unsigned char* line, int32_t room,
                  unsigned char* key) {
  const ScannedKey scanned = keys.Scan(line, room, 0);
  keys.CheckWeights(line, scanned.length, key);
  for (int32_t i = 0; i < scanned.length; ++i)
    key[i] = Keys::ExportedWeight(key[i]);
  return scanned.length;
}

}  // namespace keysort

#endif  // KEYSORT_DRIVER_ORDER_KEY_EXPORT_H_
