// The collation table: every byte's sort weight.
//
// Keys are compared by these weights, never by the bytes themselves. The
// table suits text that mixes ASCII with KOI8-R Cyrillic: Latin capitals
// weigh the same as their small letters, "_" ties with byte 0x01 just above
// NUL, and each Cyrillic small letter and its capital share one weight in
// alphabet order. Every other byte weighs its own value.
#ifndef KEYSORT_DRIVER_ORDER_COLLATION_H_
#define KEYSORT_DRIVER_ORDER_COLLATION_H_

// Indexed by a byte's unsigned value. All zeros until SC_init has run.
extern unsigned char SC[256];

// Fills SC. It never reads the table, so every call gives the same result.
void SC_init();

#endif  // KEYSORT_DRIVER_ORDER_COLLATION_H_
