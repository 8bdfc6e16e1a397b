// KOI8-R as the C library's iconv knows it: an oracle that shares nothing
// with keysort's own tables.
#ifndef KEYSORT_TESTS_SUPPORT_KOI8_ICONV_H_
#define KEYSORT_TESTS_SUPPORT_KOI8_ICONV_H_

#include <iconv.h>

#include <cstdint>
#include <map>
#include <string>

// Whether iconv converts between KOI8-R and UTF-8 here; tests that need it
// skip where it does not.
inline bool HaveKoi8Iconv() {
  iconv_t cd = iconv_open("UTF-8", "KOI8-R");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// `text` converted by iconv, or "" where it has no such conversion or the
// text does not convert.
inline std::string Convert(const std::string& text, const char* to,
                           const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(text.size() * 4 + 4, '\0');
  char* in_p = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out_p = out.data();
  size_t out_left = out.size();
  size_t done = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return "";
  out.resize(out.size() - out_left);
  return out;
}

// The code point of each KOI8-R byte from 0x80 to 0xFF, by iconv.
inline std::map<uint32_t, unsigned char> Koi8UpperHalfByIconv() {
  std::map<uint32_t, unsigned char> bytes;
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string utf8 =
        Convert(std::string(1, static_cast<char>(b)), "UTF-8", "KOI8-R");
    uint32_t cp = 0;
    for (unsigned char c : utf8)
      cp = (c & 0xC0) == 0x80 ? cp << 6 | (c & 0x3F)
           : c >= 0xF0        ? c & 0x07
           : c >= 0xE0        ? c & 0x0F
           : c >= 0xC0        ? c & 0x1F
                              : c;
    if (!utf8.empty()) bytes[cp] = static_cast<unsigned char>(b);
  }
  return bytes;
}

#endif  // KEYSORT_TESTS_SUPPORT_KOI8_ICONV_H_
