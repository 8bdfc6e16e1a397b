// Escaping the bytes of names and lines for a message.
#include "files/escape.h"

#include <langinfo.h>
#include <locale.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include "order/utf8_keys.h"

namespace {

// The bytes that are written escaped: every control byte, DEL and the
// backslash. A table, since the test runs for every byte of a line.
struct EscapedBytes {
  bool at[256] = {};
  constexpr EscapedBytes() : at() {
    for (int c = 0; c < 0x20; ++c) at[c] = true;
    at[0x7F] = at[static_cast<unsigned char>('\\')] = true;
  }
};
inline constexpr EscapedBytes kEscapedBytes;

// The bytes besides those of kEscapedBytes at which a plain run stops: none
// in a text shown as it is; a UTF-8 lead byte that may start a C1 control;
// every upper-half byte in a KOI8-R text shown in UTF-8.
enum class Stops { kNone, kUtf8Lead, kUpperHalf };

// Where text[from, length) stops being plain, looked at 16 bytes at a time
// where the processor compares that many at once; the caller looks at the
// last few.
size_t PlainBytes16(const char* text, size_t from, size_t length, Stops stops) {
#ifdef __SSE2__
  const __m128i controls = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lead = _mm_set1_epi8('\xC2');
  for (; from + 16 <= length; from += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
    __m128i escaped =
        _mm_cmpeq_epi8(_mm_max_epu8(bytes, controls), controls);  // < 0x20
    escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(bytes, del));
    escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(bytes, backslash));
    if (stops == Stops::kUtf8Lead)
      escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(bytes, lead));
    if (stops == Stops::kUpperHalf) escaped = _mm_or_si128(escaped, bytes);
    if (_mm_movemask_epi8(escaped) != 0) break;
  }
#else
  (void)text;
  (void)length;
  (void)stops;
#endif
  return from;
}

}  // namespace

size_t Escape(char* out, const char* text, size_t length, bool utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  char* p = out;
  auto hex = [&](unsigned char c) {
    *p++ = '\\';
    *p++ = 'x';
    *p++ = kHex[c >> 4];
    *p++ = kHex[c & 15];
  };
  for (size_t i = 0; i < length;) {
    // A run of bytes written as they are, in one copy.
    size_t plain =
        PlainBytes16(text, i, length, utf8 ? Stops::kUtf8Lead : Stops::kNone);
    while (plain < length &&
           !kEscapedBytes.at[static_cast<unsigned char>(text[plain])] &&
           !(utf8 && text[plain] == '\xC2'))
      ++plain;
    memcpy(p, text + i, plain - i);
    p += plain - i;
    if (plain == length) break;
    i = plain;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool c1_control =
        c == 0xC2 && i + 1 < length &&
        (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    const char named = c == '\\'   ? '\\'
                       : c == '\n' ? 'n'
                       : c == '\t' ? 't'
                       : c == '\r' ? 'r'
                                   : 0;
    if (c1_control) {
      hex(c);
      hex(static_cast<unsigned char>(text[++i]));
    } else if (named) {
      *p++ = '\\';
      *p++ = named;
    } else if (c == 0xC2) {
      *p++ = static_cast<char>(c);  // a UTF-8 lead byte of no control
    } else {
      hex(c);
    }
    ++i;
  }
  return p - out;
}

namespace {

// What each byte of a KOI8-R text shows as in UTF-8: an upper-half byte as
// its character, any other as Escape writes it.
struct Koi8Shown {
  char bytes[256][kEscapedWidth];
  unsigned char length[256];
  Koi8Shown() {
    for (int c = 0; c < 0x80; ++c) {
      const char byte = static_cast<char>(c);
      length[c] = static_cast<unsigned char>(Escape(bytes[c], &byte, 1, false));
    }
    for (int c = 0x80; c < 0x100; ++c) {
      const uint16_t code = kKoi8UpperHalf[c - 0x80];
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

}  // namespace

size_t EscapeKoi8AsUtf8(char* out, const char* text, size_t length) {
  static const Koi8Shown kShown;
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

bool LocaleTakesUtf8() {
  static const bool takes = [] {
    locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (named == static_cast<locale_t>(0)) return false;
    const bool utf8 = strcmp(nl_langinfo_l(CODESET, named), "UTF-8") == 0;
    freelocale(named);
    return utf8;
  }();
  return takes;
}
