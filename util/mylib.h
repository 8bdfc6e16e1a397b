// mylib: checked heap and stream access for keysort and its sibling tools.
//
// Every function here either gives a usable result or raises a failure code;
// none reports failure through its return value, so callers never test what
// they get back. A failure code is a `char` thrown as an exception:
//
//   100  a negative size was asked for           Malloc, Calloc, Realloc
//    -1  no memory for a size above 0            Malloc, Calloc, Realloc
//    -2  a stream could not be opened            Fopen
//    -3  fewer items were read than asked for    Fread, Fread1
//    -4  fewer items were written than asked     Fwrite
//
// FileLength alone raises an `int` -1, which a handler for `char` does not
// catch. Only the heap wrappers print, one message each on standard output,
// starting with "\n " and ending without a newline; they do not flush it, so
// a top level that catches a code should flush standard output first.
//
// Blocks are released with free(), streams closed with fclose().
#ifndef KEYSORT_UTIL_MYLIB_H_
#define KEYSORT_UTIL_MYLIB_H_

#include <cstdio>

// Failure codes raised as `char`.
constexpr char kBadSize = 100;
constexpr char kNoMemory = -1;
constexpr char kOpenFailed = -2;
constexpr char kShortRead = -3;
constexpr char kShortWrite = -4;
// Raised as `int` by FileLength.
constexpr int kSeekFailed = -1;

// ---- Heap ----------------------------------------------------------------

// An uninitialised block of `size` bytes. Raises 100 for a negative size, -1
// (after "\n Error mallok SIZE") when no block comes for a size above 0. For
// size 0 it gives whatever malloc gives, possibly null.
void* Malloc(long size);

// A zero-filled block of count * size bytes. Raises 100 when that product is
// negative (only the product is tested), -1 (after "\n Error kallok COUNT
// SIZE") when no block comes for a product above 0. A zero product gives
// whatever calloc gives, possibly null.
void* Calloc(long count, long size);

// `block` resized to `size` bytes, possibly moved; null `block` allocates.
// Raises 100 for a negative size, -1 (after "\n Error reallok SIZE") when no
// block comes for a size above 0; `block` is then untouched and still yours.
void* Realloc(void* block, long size);

// ---- Streams ---------------------------------------------------------------

// The stream fopen gives for `path` and `mode`. Raises -2 when there is none;
// errno says why.
FILE* Fopen(const char* path, const char* mode);

// Reads `count` items of `size` bytes into `dest`. Raises -3 on a short read,
// except that a request for 0 bytes never fails.
void Fread(void* dest, unsigned long size, unsigned long count, FILE* stream);

// Stores a new zero-filled block of size * count bytes in `*place`, then reads
// into it as Fread does. Raises what Calloc(size, count) raises, or -3; after
// a short read the block is in `*place` and yours to free.
void Fread1(void** place, unsigned long size, unsigned long count,
            FILE* stream);

// Writes `count` items of `size` bytes from `data`. Raises -4 on a short
// write, except that a request for 0 bytes never fails.
void Fwrite(const void* data, unsigned long size, unsigned long count,
            FILE* stream);

// The length of a seekable stream in bytes, measured from its start; the
// position is restored afterwards. Raises `int` -1 when either seek is
// refused (a pipe, say); if the second one is, the stream is left at its end.
long FileLength(FILE* stream);

#endif  // KEYSORT_UTIL_MYLIB_H_
