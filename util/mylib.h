// mylib: checked heap and stream access, a file object, a dynamic string
// and a printf-like formatter into it.
//
// Every function here either gives a usable result or raises a failure code;
// none reports failure through its return value, so callers never test what
// they get back. A failure code is a `char` thrown as an exception:
//
//   100  a negative size, or a string past     Malloc, Calloc, Realloc,
//        its 32766-character limit              t_String
//    -1  no memory for a size above 0          Malloc, Calloc, Realloc
//    -2  a stream could not be opened          Fopen, t_File::Fopen
//    -3  fewer items were read than asked for  Fread, Fread1, t_File::Fread
//    -4  fewer items were written than asked   Fwrite, t_File::Fwrite
//    -5  a stream could not be repositioned    t_File::Fseek
//
// FileLength alone raises an `int` -1, which a handler for `char` does not
// catch. Only the heap wrappers print, one note each on standard output,
// starting with "\n " and ending without a newline; they do not flush it, so
// a top level that catches a code should flush standard output first.
// NotesTo sends the notes elsewhere.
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
constexpr char kSeekRefused = -5;
// Raised as `int` by FileLength.
constexpr int kSeekFailed = -1;

// ---- Heap ----------------------------------------------------------------

// Where the heap wrappers' notes go from now on: standard output by default,
// each as above. On any other stream, such as standard error for a program
// whose standard output carries data, each note is a line of its own: the
// same text with its leading line feed moved to its end (" Error kallok
// COUNT SIZE" and a line feed), flushed at once. Call it before any
// allocation that may fail, from one thread.
void NotesTo(FILE* stream);

// An uninitialised block of `size` bytes. Raises 100 for a negative size, -1
// (after "\n Error mallok SIZE") when no block comes for a size above 0. For
// size 0 it gives whatever malloc gives, possibly null.
void* Malloc(long size);

// A zero-filled block of count * size bytes. Raises 100, with no message,
// when the true product is negative or does not fit a long (only the product
// is tested: two negatives reach calloc), -1 (after "\n Error kallok COUNT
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
// and for a product of size and count that wraps, except that a request for
// 0 bytes never fails.
void Fread(void* dest, unsigned long size, unsigned long count, FILE* stream);

// Stores a new zero-filled block of size * count bytes in `*place`, then reads
// into it as Fread does. Raises what Calloc(size, count) raises, or -3; after
// a short read the block is in `*place` and yours to free.
void Fread1(void** place, unsigned long size, unsigned long count,
            FILE* stream);

// Writes `count` items of `size` bytes from `data`. Raises -4 on a short
// write, and for a product of size and count that wraps, except that a
// request for 0 bytes never fails.
void Fwrite(const void* data, unsigned long size, unsigned long count,
            FILE* stream);

// The length of a seekable stream in bytes, measured from its start; the
// position is restored afterwards. Raises `int` -1 when either seek is
// refused (a pipe, say); if the second one is, the stream is left at its end.
long FileLength(FILE* stream);

// ---- File object -----------------------------------------------------------

// A stream together with its own copy of the path it was opened with. The
// destructor frees the copy, then closes the stream. Its operations raise
// -2, -3, -4 and -5 and print nothing. The fields are public for reading.
class t_File {
 public:
  char* path;    // copy of the path of the last open that succeeded, or null
  FILE* stream;  // the stream held open, or null

  t_File();
  ~t_File();
  // One owner per stream and path copy: a copy would close and free twice.
  t_File(const t_File&) = delete;
  t_File& operator=(const t_File&) = delete;

  // Opens `path` in `mode` and keeps a copy of the path. Raises -2 when fopen
  // fails (the object then holds no stream and `path` is unchanged), or what
  // Calloc raises for the copy (the stream then stays open, `path` null).
  // Opening an object that is already open first frees its path copy and
  // closes its stream, each once; it is then opened as a fresh one.
  void Fopen(const char* path, const char* mode);

  // Write, read or seek on the held stream. They raise -4, -3 and -5
  // respectively when fewer than `count` items move or fseek refuses.
  // WARNING: unlike the free Fread and Fwrite, a size of 0 with a count above
  // 0 raises, because the stream reports 0 items. On an object that holds no
  // stream they raise their code without touching anything.
  void Fwrite(const void* data, unsigned long size, unsigned long count);
  void Fread(void* dest, unsigned long size, unsigned long count);
  void Fseek(long offset, int origin);
};

// ---- Dynamic string --------------------------------------------------------

// The longest text a t_String holds; one more character raises 100.
constexpr long kMaxStringLength = 32766;

// A growable NUL-terminated text that owns its buffer. Growth is exact:
// an append that does not fit resizes the buffer to precisely length + 1, so
// a run of single-character appends resizes once per character. Reserve
// room with setlen() or radd() when that matters.
//
// `length` counts what the operations added, so a NUL appended as a character
// counts although the text reads only up to it; everything that copies,
// measures or compares text sees it up to its first NUL.
//
// Text may also be written through operator char * into room that setlen
// reserved. The string's effective length is then the larger of `length`
// and its text up to the first NUL, and the text and string appends, both
// assignments, the copy and the concatenations size their buffers by it:
// after `s.setlen(10); strcpy(s, "123456789"); s += "abc";` s holds
// "123456789abc" with length 12 and capacity 13.
// WARNING: `+=` of a character and radd() store at `length` without
// measuring (so that building a text character by character stays linear):
// after writing through operator char *, append text first, or the
// character lands inside what was written.
//
// Failures: what Calloc and Realloc raise (-1 after their message), and 100
// for a result over kMaxStringLength characters. A failed operation leaves
// every string it touched as it was: the old text, buffer and capacity,
// because new buffers are taken before old ones are released. No buffer is
// ever released twice.
//
// Sources inside the string's own buffer are safe: `s += s` doubles the text,
// and a pointer into s's own text may be appended or assigned to s.
class t_String {
 public:
  char* text;      // the owned buffer: the characters, then a NUL
  short length;    // characters before the terminating NUL
  short capacity;  // size of the buffer in bytes, at least length + 1

  // Empty: length 0, capacity 1.
  t_String();
  // A copy of `s`: capacity strlen(s) + 1. Raises 100 past the limit.
  t_String(const char* s);
  // A deep copy with a buffer of its own, as assignment gives.
  t_String(const t_String& other);
  // Frees the buffer and leaves text null, length and capacity 0.
  ~t_String();

  // Copies o's text into a fresh buffer of exactly o.length + 1 bytes, even
  // when the old one was big enough. Assigning a string to itself does
  // nothing. These do not chain: they return nothing.
  void operator=(const t_String& o);
  void operator=(const char* s);

  // The string's own buffer, not a copy; valid until it grows, is assigned
  // or is destroyed.
  operator char*();

  // Reserves a buffer of n bytes; never shrinks. length and text stay.
  // Raises 100 for n above 32767, which capacity cannot record.
  void setlen(long n);

  // Appends c, the NUL included (it counts in length).
  void operator+=(char c);
  // Appends s at the text's first NUL; length grows by strlen(s).
  void operator+=(const char* s);
  // Appends o's text at the first NUL; length grows by o.length.
  void operator+=(const t_String& o);
  // Appends c `count` times with one resize; a count of 0 or less appends
  // nothing.
  void radd(char c, short count);

  // Replaces the text with `format` filled from the arguments, one per
  // specification, printf style; never appends to the old text. The object
  // changes only at the end, so its own text may be the format or an
  // argument, and a failure leaves it as it was.
  //
  // WARNING: these differ from printf and are kept because callers rely on
  // them:
  // - "%%" is no escape: a specification runs from its "%" to the first of
  //   c s p d i o u x e f g E G, across anything between, and takes one
  //   argument. "100%% done" with one int gives "100% done".
  // - %d %i %o %u %x without "l" format only the low 16 bits of their int, as
  //   a signed 16-bit value: "%d" of 65543 gives "7", "%x" of 0xffff gives
  //   "ffffffff". With "l" they take a long in full.
  // - "%s" appends its text whole: width and precision have no effect.
  // - "%c" of 0 appends nothing.
  // Arguments: int for c; a text for s; a pointer for p; long for integers
  // after "l", else int; long double for floating after "L", else double.
  //
  // Safety, whatever the format:
  // - A "%" with no conversion letter after it (a trailing "%", or "%5" at
  //   the end) is copied with the rest of the format unchanged.
  // - A specification is handed to the C library only when it is one plain
  //   conversion: "%", then flags from "-+ #0", width and precision digits,
  //   and a length modifier that fits its argument (none, "h" or "hh" for an
  //   int integer, "l" for a long one; none or "l" for a double, "L" for a
  //   long double; none for c and p), and at most 11 characters. "%%" pairs
  //   before it are allowed. Any other specification ("*", "n", a second
  //   conversion, "ll", "j", "z", "t", "L" before an integer letter) is
  //   copied into the text unchanged, and its argument is still taken.
  // - A formatted argument longer than 99 characters is formatted into a
  //   block of its own size, never truncated and never overrunning.
  void mysprintf(const char* format, ...);

 private:
  void Grow(long size);
  void Replace(const char* source, long source_length);
  void Append(const char* source, long added_length);
};

// New strings; neither operand changes. Each takes three blocks in turn (a
// temporary's first byte, its full buffer, the result's buffer), and the
// result is built from the joined text, so a NUL inside it ends the result
// there: a string plus the NUL character is that string, and the NUL
// character plus a string is that string too. Raise 100 when the operands'
// effective lengths joined pass kMaxStringLength.
t_String operator+(const t_String& s, char c);
t_String operator+(char c, const t_String& s);
t_String operator+(const t_String& s, const char* t);
t_String operator+(const char* t, const t_String& s);
t_String operator+(const t_String& a, const t_String& b);

// Comparisons of the texts with strcmp.
// WARNING: `>` and `<` read in reverse: `a > b` holds when a sorts BEFORE b,
// `a < b` when a sorts AFTER b. `!=` returns strcmp's value itself.
int operator==(const t_String& a, const t_String& b);
int operator!=(const t_String& a, const t_String& b);
int operator>(const t_String& a, const t_String& b);
int operator<(const t_String& a, const t_String& b);

#endif  // KEYSORT_UTIL_MYLIB_H_
