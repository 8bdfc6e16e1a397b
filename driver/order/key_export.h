// A line's key as bytes that any engine sorts as keysort does: compared as
// plain bytes, the keys of two lines order as their keys do, and tie where
// theirs tie.
//
// Each weight position of the key is two lowercase hex digits, and the
// positions of weight 0 at its end are left out, so that a key that has
// ended sorts before every key that goes on. In the default mode a position
// is a key byte, weighed through SC; with --utf8 it is a weight byte, as
// Utf8Keys weighs characters (one byte for a character that KOI8-R holds,
// 255 and the code point in three bytes for any other), whose bytes order
// as the characters do.
#ifndef KEYSORT_DRIVER_ORDER_KEY_EXPORT_H_
#define KEYSORT_DRIVER_ORDER_KEY_EXPORT_H_

#include <cstdint>

#include "order/utf8_keys.h"

// The bytes of a line that hold its key, and the bytes past them that a
// weight may look at, in either mode.
constexpr int32_t kKeyHeadRoom = kMaxUtf8KeyBytes + kMaxWeightBytes;

// The most hex digits a key takes.
constexpr int32_t kMaxKeyHex = 2 * kMaxUtf8KeyBytes;

// Writes the key of the line whose first bytes, carriage returns dropped,
// are at `head` into `hex`, and returns the digits written. `head` holds the
// whole line and a line feed, or at least kKeyHeadRoom bytes of it. SC must
// be filled.
int32_t ByteKeyHex(const unsigned char* head, char* hex);
int32_t Utf8KeyHex(const unsigned char* head, char* hex);

#endif  // KEYSORT_DRIVER_ORDER_KEY_EXPORT_H_
