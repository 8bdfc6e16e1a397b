/* keysort's order as a C library: the key of a line, as bytes that memcmp
 * orders exactly as keysort orders the lines, and the comparison of two.
 *
 *   keysort_order *order = keysort_order_new("utf8", "uk");
 *   if (!order) fprintf(stderr, "%s\n", keysort_error());
 *   unsigned char key[256];
 *   size_t n = keysort_key(order, line, length, key, sizeof key);
 *   if (n > sizeof key) ... call again with n bytes of room ...
 *   keysort_order_free(order);
 *
 * A line is taken as the sort takes one: its carriage returns skipped, its
 * key from its start up to "=", "[", a line feed or its end, at most 100
 * bytes ("bytes") or characters ("utf8"). In "utf8" a leading U+FEFF is a
 * character like any other: the byte-order mark belongs to a file, not to a
 * line. The key is the bytes that `keysort --keys` writes in hex for that
 * line, and keeps its promise: it changes only with the major version.
 *
 * Nothing is printed and no C++ exception leaves the library. An order is
 * only read once made, so one order serves any number of threads at once.
 */
#ifndef KEYSORT_H_
#define KEYSORT_H_

#include <stddef.h>

#if defined(__GNUC__)
#define KEYSORT_API __attribute__((visibility("default")))
#else
#define KEYSORT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct keysort_order keysort_order;

/* An order: `mode` "bytes" (8-bit text, KOI8-R Cyrillic) or "utf8";
 * `alphabet` NULL for the default order, a built-in name ("ru", "ru-yo",
 * "uk", "be") or, where it holds a "/", the path of a file of rules. NULL
 * on failure, with keysort_error() saying why. */
KEYSORT_API keysort_order *keysort_order_new(const char *mode,
                                             const char *alphabet);

/* Why the last call on this thread that could fail failed: one line. */
KEYSORT_API const char *keysort_error(void);

/* Frees an order; NULL is nothing to free. */
KEYSORT_API void keysort_order_free(keysort_order *order);

/* The length of the key of line[0, length), which is written to `out` only
 * where it fits in `capacity` bytes; else nothing is written. `line` may be
 * NULL where `length` is 0. */
KEYSORT_API size_t keysort_key(const keysort_order *order, const char *line,
                               size_t length, unsigned char *out,
                               size_t capacity);

/* Below 0, 0 or above 0 as line a sorts before, with or after line b: as
 * memcmp of their keys, the shorter first where one starts the other. */
KEYSORT_API int keysort_compare(const keysort_order *order, const char *a,
                                size_t a_length, const char *b,
                                size_t b_length);

/* The library's version, "MAJOR.MINOR.PATCH". */
KEYSORT_API const char *keysort_version(void);

#ifdef __cplusplus
}
#endif

#endif /* KEYSORT_H_ */
