// Escaping for messages. File names and lines are user data: every byte
// that could end the line, drive a terminal or read back ambiguously is
// written escaped, "\\" for a backslash, "\n", "\t" and "\r", and "\xHH" for
// every other byte below 0x20, for 0x7F and for every C1 control byte, 0x80
// to 0x9F, that is not part of a character shown. In UTF-8 text the
// control characters U+0080 to U+009F are escaped too, byte by byte, and so
// is a byte 0x80 to 0x9F of no valid sequence; any other byte of none is
// written as it is.
#ifndef KEYSORT_DRIVER_IO_ESCAPE_H_
#define KEYSORT_DRIVER_IO_ESCAPE_H_

#include <cstddef>

namespace keysort {

// An escaped byte takes at most this many: "\xHH".
constexpr size_t kEscapedWidth = 4;

inline bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Writes text[0, length) escaped into `out`, which has room for
// kEscapedWidth bytes a byte; returns the bytes written.
size_t Escape(char* out, const char* text, size_t length, bool utf8);

// Writes text[0, length), KOI8-R, escaped as Escape does, but its upper
// half as the characters KOI8-R gives those bytes, in UTF-8; returns the
// bytes written, at most kEscapedWidth a byte.
size_t EscapeKoi8AsUtf8(char* out, const char* text, size_t length);

// From now on, EscapeKoi8AsUtf8 shows the bytes where KOI8-U and KOI8-RU
// put є і ї ґ ў and their capitals as those letters, not as KOI8-R's box
// drawing: for an alphabet that reads them so. Call it before any message.
void ShowKoi8uLetters();

// Whether the locale that the environment names for characters (the first
// of LC_ALL, LC_CTYPE and LANG that is set and not empty) names UTF-8 as
// its character set, "UTF-8" or "utf8" in any case after its dot: read from
// the name, so that no locale's tables are loaded into a process that may
// be near its memory's end.
bool LocaleTakesUtf8();

// The same of one locale name; false for none.
bool LocaleNameTakesUtf8(const char* name);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_ESCAPE_H_
