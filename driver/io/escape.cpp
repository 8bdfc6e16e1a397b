// Escaping the bytes of names and lines for a message.
#include "io/escape.h"

#include <strings.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "order/koi8.h"
#include "order/utf8_keys.h"

namespace keysort {

namespace {

// The bytes that are written escaped wherever they stand: every C0 control
// byte, DEL and the backslash. A table, since the test runs for every byte
// of a line.
struct EscapedBytes {
  bool at[256] = {};
  constexpr EscapedBytes() : at() {
    for (int c = 0; c < 0x20; ++c) at[c] = true;
    at[0x7F] = at[static_cast<unsigned char>('\\')] = true;
  }
};
inline constexpr EscapedBytes kEscapedBytes;

// A C1 control byte, 0x80 to 0x9F, which a terminal may take for a command
// where it is not part of a character.
bool IsC1(unsigned char c) { return (c & 0xE0) == 0x80; }

// The bytes besides those of kEscapedBytes at which a plain run stops: the
// C1 bytes in a text shown as it is; every upper-half byte in a UTF-8 text,
// whose characters are decoded, and in a KOI8-R text shown in UTF-8.
enum class Stops { kC1, kUpperHalf };

// Where text[from, length) stops being plain, looked at 16 bytes at a time
// where the processor compares that many at once; the caller looks at the
// last few.
size_t PlainBytes16(const char* text, size_t from, size_t length, Stops stops) {
#ifdef __SSE2__
  const __m128i controls = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i top_three = _mm_set1_epi8('\xE0');
  const __m128i c1 = _mm_set1_epi8('\x80');
  for (; from + 16 <= length; from += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
    __m128i escaped =
        _mm_cmpeq_epi8(_mm_max_epu8(bytes, controls), controls);  // < 0x20
    escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(bytes, del));
    escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(bytes, backslash));
    if (stops == Stops::kC1)
      escaped = _mm_or_si128(
          escaped, _mm_cmpeq_epi8(_mm_and_si128(bytes, top_three), c1));
    else
      escaped = _mm_or_si128(escaped, bytes);
    if (_mm_movemask_epi8(escaped) != 0) break;
  }
#else
  (void)text;
  (void)length;
  (void)stops;
#endif
  return from;
}

// Whether a plain run stops at byte c.
bool StopsAt(unsigned char c, Stops stops) {
  return kEscapedBytes.at[c] || (stops == Stops::kC1 ? IsC1(c) : c >= 0x80);
}

// The length of the valid UTF-8 sequence at text[i] that ends within
// text[0, length), and its code point; 0 where none does.
int SequenceAt(const char* text, size_t i, size_t length,
               uint32_t* code_point) {
  unsigned char bytes[kMaxWeightBytes] = {};
  memcpy(bytes, text + i, std::min<size_t>(sizeof bytes, length - i));
  return DecodeUtf8(bytes, code_point);
}

}  // namespace

size_t Escape(char* out, const char* text, size_t length, bool utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  const Stops stops = utf8 ? Stops::kUpperHalf : Stops::kC1;
  char* p = out;
  auto hex = [&](unsigned char c) {
    *p++ = '\\';
    *p++ = 'x';
    *p++ = kHex[c >> 4];
    *p++ = kHex[c & 15];
  };
  for (size_t i = 0; i < length;) {
    // A run of bytes written as they are, in one copy.
    size_t plain = PlainBytes16(text, i, length, stops);
    while (plain < length &&
           !StopsAt(static_cast<unsigned char>(text[plain]), stops))
      ++plain;
    memcpy(p, text + i, plain - i);
    p += plain - i;
    if (plain == length) break;
    i = plain;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const char named = c == '\\'   ? '\\'
                       : c == '\n' ? 'n'
                       : c == '\t' ? 't'
                       : c == '\r' ? 'r'
                                   : 0;
    uint32_t code_point = 0;
    const int sequence =
        utf8 && c >= 0x80 ? SequenceAt(text, i, length, &code_point) : 0;
    if (named) {
      *p++ = '\\';
      *p++ = named;
      ++i;
    } else if (sequence > 0 && code_point >= 0x80 && code_point <= 0x9F) {
      for (int k = 0; k < sequence; ++k)  // a C1 control as a character
        hex(static_cast<unsigned char>(text[i++]));
    } else if (sequence > 0) {
      memcpy(p, text + i, sequence);
      p += sequence;
      i += sequence;
    } else if (kEscapedBytes.at[c] || IsC1(c)) {
      hex(c);
      ++i;
    } else {
      *p++ = static_cast<char>(c);  // a byte of no character, but no command
      ++i;
    }
  }
  return p - out;
}

namespace {

// What each byte of a KOI8-R text shows as in UTF-8: an upper-half byte as
// its character, any other as Escape writes it; with `koi8u`, the bytes of
// KOI8-U's and KOI8-RU's letters as those letters.
struct Koi8Shown {
  char bytes[256][kEscapedWidth];
  unsigned char length[256];
  explicit Koi8Shown(bool koi8u) {
    for (int c = 0; c < 0x80; ++c) {
      const char byte = static_cast<char>(c);
      length[c] = static_cast<unsigned char>(Escape(bytes[c], &byte, 1, false));
    }
    for (int c = 0x80; c < 0x100; ++c) {
      uint16_t code = kKoi8UpperHalf[c - 0x80];
      for (const Koi8uLetter& letter : kKoi8uLetters)
        if (koi8u && letter.byte == c) code = letter.code_point;
      char* p = bytes[c];
      if (code < 0x800) {
        *p++ = static_cast<char>(0xC0 | code >> 6);
      } else {
        *p++ = static_cast<char>(0xE0 | code >> 12);
        *p++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
      }
      *p++ = static_cast<char>(0x80 | (code & 0x3F));
      length[c] = static_cast<unsigned char>(p - bytes[c]);
    }
  }
};

bool show_koi8u = false;

}  // namespace

void ShowKoi8uLetters() { show_koi8u = true; }

size_t EscapeKoi8AsUtf8(char* out, const char* text, size_t length) {
  static const Koi8Shown kShown(show_koi8u);
  char* p = out;
  for (size_t i = 0; i < length;) {
    // A run of plain ASCII, in one copy.
    const size_t plain = PlainBytes16(text, i, length, Stops::kUpperHalf);
    memcpy(p, text + i, plain - i);
    p += plain - i;
    // Then byte by byte up to the next 16 that may all be plain; a whole
    // entry is copied, and the next byte's writes over what is past its end.
    for (i = plain; i < length && i < plain + 16; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      memcpy(p, kShown.bytes[c], kEscapedWidth);
      p += kShown.length[c];
    }
  }
  return p - out;
}

bool LocaleNameTakesUtf8(const char* name) {
  if (!name) return false;
  const char* dot = strchr(name, '.');
  if (!dot) return false;
  const char* codeset = dot + 1;
  const size_t length = strcspn(codeset, "@");
  return (length == 5 && strncasecmp(codeset, "UTF-8", 5) == 0) ||
         (length == 4 && strncasecmp(codeset, "utf8", 4) == 0);
}

bool LocaleTakesUtf8() {
  static const bool takes = [] {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* name = getenv(variable);
      if (name && *name) return LocaleNameTakesUtf8(name);
    }
    return false;
  }();
  return takes;
}

}  // namespace keysort
