// mysprintf against the C library where the two agree, by hand where the
// formatter means to differ, and its refusals of unsafe specifications.
#include <cfloat>
#include <climits>
#include <cstdio>
#include <string>

#include "format_spec.h"
#include "mylib.h"
#include "raises.h"

namespace {

// The formatter gives what snprintf gives.
#define EXPECT_LIKE_PRINTF(format, ...)                       \
  do {                                                        \
    t_String s;                                               \
    s.mysprintf(format, __VA_ARGS__);                         \
    char expected[1024];                                      \
    snprintf(expected, sizeof expected, format, __VA_ARGS__); \
    EXPECT_STREQ(s.text, expected) << "format " << format;    \
  } while (0)

// The formatter gives `expected`, where it means to differ from snprintf.
#define EXPECT_FORMATS(expected, format, ...)              \
  do {                                                     \
    t_String s;                                            \
    s.mysprintf(format, __VA_ARGS__);                      \
    EXPECT_STREQ(s.text, expected) << "format " << format; \
  } while (0)

TEST(FormatTest, AgreesWithPrintf) {
  EXPECT_LIKE_PRINTF("plain text%s", "");
  EXPECT_LIKE_PRINTF("%d|%i|%5d|%-5d|", 42, -7, 3, 3);
  EXPECT_LIKE_PRINTF("%o %x %#x %+d %05d", 8, 255, 255, 9, -42);
  EXPECT_LIKE_PRINTF("%hd %hhd", 5, 7);
  EXPECT_LIKE_PRINTF("%ld %ld %lx %lu", 100000L, LONG_MIN, 0x123456789L,
                     ULONG_MAX);
  EXPECT_LIKE_PRINTF("%c%5c|%-3c|", 'A', 'b', 'c');
  EXPECT_LIKE_PRINTF("%p", reinterpret_cast<void*>(0x1234));
  EXPECT_LIKE_PRINTF("%e %.3f %g %E %G", 1234.5, 3.14159, 0.0001, 1e-10, 1e20);
  EXPECT_LIKE_PRINTF("%5.2f|%lf|%08.3lf|%-8.3lf|", 2.5, 2.5, 2.5, 2.5);
  EXPECT_LIKE_PRINTF("%Lf %Le", 2.5L, LDBL_MAX);
  EXPECT_LIKE_PRINTF("%s=%ld", "key", 7L);
  // Longer than the 99-character result buffer: formatted whole.
  EXPECT_LIKE_PRINTF("%150d|%.200f|%f", 7, 1.0, 1e300);
}

TEST(FormatTest, MeansToDiffer) {
  // Integers without "l" keep their low 16 bits, as a signed value.
  EXPECT_FORMATS("7 -32768 7", "%d %d %hd", (1 << 16) + 7, 1 << 15,
                 (1 << 16) + 7);
  EXPECT_FORMATS("65543 32768", "%ld %ld", (1L << 16) + 7, 1L << 15);
  EXPECT_FORMATS("ffffffff 4294967295", "%x %u", 0xffff, 0xffff);
  // A text ignores width and precision.
  EXPECT_FORMATS("ab|abc", "%5s|%.1s", "ab", "abc");
  EXPECT_FORMATS("ab", "a%cb", 0);
  // "%%" is no escape: the specification runs on to a conversion letter.
  EXPECT_FORMATS("%d", "%%d", 5);
  EXPECT_FORMATS("100% done", "100%% done", 1);
  EXPECT_FORMATS("a3", "%s%d", "a", 3);
}

TEST(FormatTest, UnterminatedSpecificationsAreCopied) {
  struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"50%", "50%"},
      {"%", "%"},
      {"width %5", "width %5"},
      {"%-08.3l", "%-08.3l"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    t_String s("old text");
    s.mysprintf(c.format);
    EXPECT_STREQ(s.text, c.expected);
  }
}

// Specifications the C library must not see are copied unchanged, and their
// argument is still taken, so the next one gets its own.
TEST(FormatTest, RefusesUnsafeSpecifications) {
  EXPECT_FORMATS("%*d 9", "%*d %d", 5, 9);
  EXPECT_FORMATS("%n done", "%n done", 0);
  EXPECT_FORMATS("%lld 9", "%lld %d", 5L, 9);
  EXPECT_FORMATS("%jd %zd %td 9", "%jd %zd %td %d", 1, 2, 3, 9);
  EXPECT_FORMATS("%Ld 9", "%Ld %d", 5, 9);
  EXPECT_FORMATS("%X%d 9", "%X%d %d", 1, 9);
  EXPECT_FORMATS("%lc %lp", "%lc %lp", 'a', nullptr);
  EXPECT_FORMATS("%5%d", "%5%d", 1);
  EXPECT_FORMATS("%-0000000005d 9", "%-0000000005d %d", 7, 9);
  EXPECT_FORMATS("%s 9", "%*s %d", "%s", 9);  // a text takes its pointer only
}

TEST(FormatTest, ReplacesTheOldText) {
  t_String s("old text that is long");
  s.mysprintf("new");
  EXPECT_STREQ(s.text, "new");
  EXPECT_EQ(s.length, 3);
  EXPECT_EQ(s.capacity, 4);
}

TEST(FormatTest, OwnTextAsFormatOrArgument) {
  t_String s("ab");
  s.mysprintf("%s%s", s.text, s.text);
  EXPECT_STREQ(s.text, "abab");
  s = "x%dy";
  s.mysprintf(s.text, 5);
  EXPECT_STREQ(s.text, "x5y");
}

TEST(FormatTest, PastTheLimitKeepsTheOldText) {
  const std::string half(20000, 'h');
  t_String s("old");
  EXPECT_RAISES(s.mysprintf("%s%s", half.c_str(), half.c_str()), kBadSize);
  EXPECT_RAISES(s.mysprintf("%99999d", 1), kBadSize);
  EXPECT_STREQ(s.text, "old");
}

TEST(GetFormatTest, LengthAndClass) {
  struct {
    const char* spec;
    short length;
    int format_class;
  } cases[] = {
      {"%d", 2, 0x14},      {"%-08.3lf", 8, 0x25},  {"%", 0, 0x10},
      {"%ld", 3, 0x24},     {"%Lf", 3, 0x35},       {"%s", 2, 0x12},
      {"%c", 2, 0x11},      {"%p", 2, 0x13},        {"%G", 2, 0x15},
      {"%5", 0, 0x10},      {"%l", 0, 0x20},        {"%%d", 3, 0x14},
      {"%% done", 4, 0x14}, {"%Xx", 3, 0x14},       {"%lLd", 4, 0x34},
      {"%Lld", 4, 0x24},    {"%hhd=rest", 4, 0x14}, {"%5.1e", 5, 0x15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    char format_class = 0;
    EXPECT_EQ(get_format(c.spec, format_class), c.length);
    EXPECT_EQ(format_class, c.format_class);
  }
}

}  // namespace
