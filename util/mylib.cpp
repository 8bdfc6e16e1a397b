#include "mylib.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "format_spec.h"

namespace {

FILE* notes = nullptr;  // null for standard output, which is no constant

// A heap wrapper's note, "\n " and FORMAT filled in, as NotesTo says.
__attribute__((format(printf, 1, 2))) void Note(const char* format, ...) {
  FILE* const stream = notes ? notes : stdout;
  const bool own_line = stream != stdout;
  fputs(own_line ? " " : "\n ", stream);
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stream, format, arguments);
  va_end(arguments);
  if (own_line) {
    fputc('\n', stream);
    fflush(stream);
  }
}

}  // namespace

void NotesTo(FILE* stream) { notes = stream; }

// Each wrapper has one shape: check the size, call, test, note, raise.

void* Malloc(long size) {
  if (size < 0) throw kBadSize;
  void* block = malloc(size);
  if (!block && size > 0) {
    Note("Error mallok %ld", size);
    throw kNoMemory;
  }
  return block;
}

void* Calloc(long count, long size) {
  // The true product: one that is negative or does not fit is no size. Two
  // negatives make a positive product, which calloc itself refuses.
  long bytes;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes < 0) throw kBadSize;
  void* block = calloc(count, size);
  if (!block && bytes > 0) {
    Note("Error kallok %ld %ld", count, size);
    throw kNoMemory;
  }
  return block;
}

void* Realloc(void* block, long size) {
  if (size < 0) throw kBadSize;
  void* resized = realloc(block, size);
  if (!resized && size > 0) {
    Note("Error reallok %ld", size);
    throw kNoMemory;
  }
  return resized;
}

FILE* Fopen(const char* path, const char* mode) {
  FILE* stream = fopen(path, mode);
  if (!stream) throw kOpenFailed;
  return stream;
}

namespace {

// Whether size * count passes what an unsigned long holds: such a request is
// more than any stream can move, never the nothing that its wrapped product
// would say.
bool Wraps(unsigned long size, unsigned long count) {
  unsigned long bytes;
  return __builtin_mul_overflow(size, count, &bytes);
}

}  // namespace

void Fread(void* dest, unsigned long size, unsigned long count, FILE* stream) {
  if (Wraps(size, count)) throw kShortRead;
  if (fread(dest, size, count, stream) != count && size * count != 0)
    throw kShortRead;
}

void Fread1(void** place, unsigned long size, unsigned long count,
            FILE* stream) {
  *place = Calloc(static_cast<long>(size), static_cast<long>(count));
  Fread(*place, size, count, stream);
}

void Fwrite(const void* data, unsigned long size, unsigned long count,
            FILE* stream) {
  if (Wraps(size, count)) throw kShortWrite;
  if (fwrite(data, size, count, stream) != count && size * count != 0)
    throw kShortWrite;
}

long FileLength(FILE* stream) {
  long position = ftell(stream);
  if (fseek(stream, 0, SEEK_END) != 0) throw kSeekFailed;
  long length = ftell(stream);
  if (fseek(stream, position, SEEK_SET) != 0) throw kSeekFailed;
  return length;
}

// ---- File object -----------------------------------------------------------

t_File::t_File() : path(nullptr), stream(nullptr) {}

t_File::~t_File() {
  free(path);
  if (stream) fclose(stream);
}

void t_File::Fopen(const char* new_path, const char* mode) {
  if (stream) {
    free(path);
    path = nullptr;
    fclose(stream);
  }
  stream = fopen(new_path, mode);
  if (!stream) throw kOpenFailed;
  long size = static_cast<long>(strlen(new_path)) + 1;
  char* copy = static_cast<char*>(Calloc(size, 1));
  memcpy(copy, new_path, size);
  free(path);
  path = copy;
}

void t_File::Fwrite(const void* data, unsigned long size, unsigned long count) {
  if (!stream || fwrite(data, size, count, stream) != count) throw kShortWrite;
}

void t_File::Fread(void* dest, unsigned long size, unsigned long count) {
  if (!stream || fread(dest, size, count, stream) != count) throw kShortRead;
}

void t_File::Fseek(long offset, int origin) {
  if (!stream || fseek(stream, offset, origin) != 0) throw kSeekRefused;
}

// ---- Dynamic string --------------------------------------------------------

namespace {

// The largest buffer that `capacity` can record.
constexpr long kMaxCapacity = SHRT_MAX;

void CheckLength(long length) {
  if (length > kMaxStringLength) throw kBadSize;
}

char* NewBuffer(long size) { return static_cast<char*>(Calloc(size, 1)); }

bool PointsInto(const char* p, const char* block, long size) {
  std::less_equal<const char*> not_after;
  return not_after(block, p) && !not_after(block + size, p);
}

// The text of a string up to its first NUL, never past its buffer.
long Measured(const t_String& s) {
  return static_cast<long>(strnlen(s.text, s.capacity));
}

// A string's length as the operations that copy it count it: `length`, or
// more after a write through operator char * into room that setlen
// reserved.
long Effective(const t_String& s) {
  return std::max(static_cast<long>(s.length), Measured(s));
}

}  // namespace

t_String::t_String() : text(NewBuffer(1)), length(0), capacity(1) {}

t_String::t_String(const char* s) : text(nullptr), length(0), capacity(0) {
  Replace(s, static_cast<long>(strlen(s)));
}

t_String::t_String(const t_String& other)
    : text(nullptr), length(0), capacity(0) {
  Replace(other.text, Effective(other));
}

t_String::~t_String() {
  free(text);
  text = nullptr;
  length = capacity = 0;
}

// Takes the new buffer before releasing the old one, so that a failure keeps
// the old text and a source inside the old buffer is still readable. The
// source's text is copied up to its first NUL, and no further than
// `source_length`; the zero-filled buffer ends it.
void t_String::Replace(const char* source, long source_length) {
  CheckLength(source_length);
  char* fresh = NewBuffer(source_length + 1);
  memcpy(fresh, source, strnlen(source, source_length));
  free(text);
  text = fresh;
  length = static_cast<short>(source_length);
  capacity = static_cast<short>(source_length + 1);
}

void t_String::operator=(const t_String& o) {
  if (&o != this) Replace(o.text, Effective(o));
}

void t_String::operator=(const char* s) {
  Replace(s, static_cast<long>(strlen(s)));
}

t_String::operator char*() { return text; }

// Realloc either moves the text or raises with the old buffer intact, so
// capacity never claims more than the buffer holds.
void t_String::Grow(long size) {
  text = static_cast<char*>(Realloc(text, size));
  capacity = static_cast<short>(size);
}

void t_String::setlen(long n) {
  if (n <= capacity) return;
  if (n > kMaxCapacity) throw kBadSize;
  Grow(n);
}

void t_String::operator+=(char c) {
  CheckLength(length + 1L);
  if (capacity < length + 2) Grow(length + 2);
  text[length++] = c;
  text[length] = 0;
}

// Places `source`, up to its first NUL and at most `added_length` bytes, at
// the text's first NUL, and adds `added_length` to the effective length. The
// source may lie in this string's own buffer, which growing can move.
void t_String::Append(const char* source, long added_length) {
  const long end_offset = Measured(*this);
  long new_length = Effective(*this) + added_length;
  CheckLength(new_length);
  long source_size = static_cast<long>(strnlen(source, added_length));
  if (new_length >= capacity && PointsInto(source, text, capacity)) {
    long offset = source - text;
    Grow(new_length + 1);
    source = text + offset;
  } else if (new_length >= capacity) {
    Grow(new_length + 1);
  }
  char* end = text + end_offset;
  memmove(end, source, source_size);
  end[source_size] = 0;
  length = static_cast<short>(new_length);
}

void t_String::operator+=(const char* s) {
  Append(s, static_cast<long>(strlen(s)));
}

void t_String::operator+=(const t_String& o) { Append(o.text, Effective(o)); }

void t_String::radd(char c, short count) {
  if (count > 0) {
    long needed = length + count + 1L;
    CheckLength(needed - 1);
    if (needed > capacity) Grow(needed);
    memset(text + length, c, count);
    length = static_cast<short>(length + count);
  }
  text[length] = 0;
}

namespace {

// A concatenation is built in a default temporary whose one-byte buffer is
// replaced by one of the joined size; the result is constructed from the
// joined text, and the temporary dies on every way out.
template <typename Fill>
t_String Join(long joined_length, Fill fill) {
  CheckLength(joined_length);
  t_String joined;
  char* buffer = NewBuffer(joined_length + 1);
  free(joined.text);
  joined.text = buffer;
  joined.length = static_cast<short>(joined_length);
  joined.capacity = static_cast<short>(joined_length + 1);
  fill(joined.text);
  return t_String(joined.text);
}

}  // namespace

// Each operand's text is copied up to its first NUL into the zero-filled
// joined buffer, which is sized by the operands' effective lengths.
t_String operator+(const t_String& s, char c) {
  return Join(Effective(s) + 1, [&](char* out) {
    memcpy(out, s.text, Measured(s));
    out[Effective(s)] = c;
  });
}

// A NUL character adds nothing: s's text then starts the result.
t_String operator+(char c, const t_String& s) {
  return Join(Effective(s) + 1, [&](char* out) {
    out[0] = c;
    memcpy(out + (c != 0), s.text, Measured(s));
  });
}

t_String operator+(const t_String& s, const char* t) {
  return Join(Effective(s) + static_cast<long>(strlen(t)), [&](char* out) {
    memcpy(out, s.text, Measured(s));
    strcpy(out + Measured(s), t);
  });
}

t_String operator+(const char* t, const t_String& s) {
  const long t_length = static_cast<long>(strlen(t));
  return Join(t_length + Effective(s), [&](char* out) {
    memcpy(out, t, t_length);
    memcpy(out + t_length, s.text, Measured(s));
  });
}

t_String operator+(const t_String& a, const t_String& b) {
  return Join(Effective(a) + Effective(b), [&](char* out) {
    memcpy(out, a.text, Measured(a));
    memcpy(out + Measured(a), b.text, Measured(b));
  });
}

int operator==(const t_String& a, const t_String& b) {
  return strcmp(a.text, b.text) == 0;
}

int operator!=(const t_String& a, const t_String& b) {
  return strcmp(a.text, b.text);
}

int operator>(const t_String& a, const t_String& b) {
  return strcmp(a.text, b.text) < 0;
}

int operator<(const t_String& a, const t_String& b) {
  return strcmp(a.text, b.text) > 0;
}

// ---- Formatter -------------------------------------------------------------

namespace {

// What get_format writes: the kind in bits 0-2, the size class in bits 4-6.
enum Kind {
  kNoLetter = 0,
  kChar = 1,
  kText = 2,
  kPointer = 3,
  kInteger = 4,
  kFloating = 5
};
constexpr int kKindMask = 0x07;
constexpr int kSizeMask = 0x70;
constexpr char kDefaultSize = 0x10;
constexpr char kLongSize = 0x20;
constexpr char kLongDoubleSize = 0x30;

// A specification of up to 11 characters and its NUL.
constexpr int kSpecSize = 12;
// One formatted argument of up to 99 characters and its NUL; longer ones get
// a block of their own.
constexpr int kResultSize = 100;

Kind KindOf(char letter) {
  switch (letter) {
    case 'c':
      return kChar;
    case 's':
      return kText;
    case 'p':
      return kPointer;
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
      return kInteger;
    case 'e':
    case 'f':
    case 'g':
    case 'E':
    case 'G':
      return kFloating;
    default:
      return kNoLetter;
  }
}

// The length modifier that the argument of a kind and size class fits.
bool ModifierFits(const char* modifier, int length, int kind, int size) {
  auto is = [&](const char* m) {
    return length == static_cast<int>(strlen(m)) &&
           strncmp(modifier, m, length) == 0;
  };
  switch (kind) {
    case kInteger:
      if (size == kDefaultSize) return is("") || is("h") || is("hh");
      return size == kLongSize && is("l");
    case kFloating:
      return is(size == kDefaultSize ? "" : size == kLongSize ? "l" : "L");
    default:
      return is("");
  }
}

// Whether the C library, handed `spec`, reads at most the one argument of
// its class and stores nothing: text and "%%" pairs, then at most one
// conversion, at the end, of flags, digits, a precision and a fitting
// length modifier; no "*" and no "n".
bool IsPlainConversion(const char* spec, int length, int kind, int size) {
  int i = 0;
  while (i < length &&
         (spec[i] != '%' || (i + 1 < length && spec[i + 1] == '%')))
    i += spec[i] == '%' ? 2 : 1;
  if (i >= length) return true;  // no conversion: no argument is read
  ++i;
  while (i < length && strchr("-+ #0", spec[i])) ++i;
  while (i < length && isdigit(static_cast<unsigned char>(spec[i]))) ++i;
  if (i < length && spec[i] == '.') {
    ++i;
    while (i < length && isdigit(static_cast<unsigned char>(spec[i]))) ++i;
  }
  int letter = length - 1;
  return i <= letter && ModifierFits(spec + i, letter - i, kind, size);
}

// Frees a block on every way out.
struct BlockOwner {
  char* block;
  ~BlockOwner() { free(block); }
};

template <typename T>
void AppendFormatted(t_String& out, const char* spec, T value) {
  char result[kResultSize];
  int needed = snprintf(result, sizeof result, spec, value);
  if (needed < 0) return;
  if (needed < kResultSize) {
    out += result;
    return;
  }
  CheckLength(out.length + static_cast<long>(needed));
  BlockOwner big{NewBuffer(needed + 1L)};
  snprintf(big.block, needed + 1, spec, value);
  out += big.block;
}

// Takes one argument by the class of `spec` (its first `length` characters)
// and appends it formatted, or appends the specification unchanged when it
// is not one plain conversion.
void AppendArgument(t_String& out, const char* spec, int length,
                    char format_class, va_list* args) {
  int kind = format_class & kKindMask;
  int size = format_class & kSizeMask;
  if (kind == kText) {
    out += va_arg(*args, const char*);
    return;
  }
  char copy[kSpecSize];
  bool plain =
      length < kSpecSize && IsPlainConversion(spec, length, kind, size);
  if (plain) {
    strncpy(copy, spec, length);
    copy[length] = 0;
  }
  auto append = [&](auto value) {
    if (plain) {
      AppendFormatted(out, copy, value);
    } else {
      for (int i = 0; i < length; ++i) out += spec[i];
    }
  };
  switch (kind) {
    case kChar:
      append(va_arg(*args, int));
      break;
    case kPointer:
      append(va_arg(*args, void*));
      break;
    case kInteger:
      if (size == kLongSize) {
        append(va_arg(*args, long));
      } else {
        // Only the low 16 bits count, read as a signed value.
        append(static_cast<int>(static_cast<short>(va_arg(*args, int))));
      }
      break;
    case kFloating:
      if (size == kLongDoubleSize) {
        append(va_arg(*args, long double));
      } else {
        append(va_arg(*args, double));
      }
      break;
  }
}

struct ArgumentsEnd {
  va_list* args;
  ~ArgumentsEnd() { va_end(*args); }
};

}  // namespace

// A specification longer than a 16-bit count counts as unterminated.
short get_format(const char* spec, char& format_class) {
  char size = kDefaultSize;
  for (int position = 0; position < SHRT_MAX; ++position) {
    char c = spec[position];
    if (c == 'l') size = kLongSize;
    if (c == 'L') size = kLongDoubleSize;
    if (c == 0) break;
    if (Kind kind = KindOf(c)) {
      format_class = static_cast<char>(size | kind);
      return static_cast<short>(position + 1);
    }
  }
  format_class = size;
  return 0;
}

void t_String::mysprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ArgumentsEnd end{&args};
  t_String out;
  for (long i = 0; format[i];) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    char format_class;
    short spec_length = get_format(format + i, format_class);
    if (spec_length == 0) {
      out += format + i;  // no conversion letter follows: the rest as it is
      break;
    }
    AppendArgument(out, format + i, spec_length, format_class, &args);
    i += spec_length;
  }
  *this = out;
}
