// --utf8: text KOI8-R can hold sorts exactly as its KOI8-R form does, other
// characters after it by code point, invalid bytes last; checked by hand
// cases, against the system's iconv, and against a simple model.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli_run.h"
#include "koi8_iconv.h"
#include "model_utf8.h"
#include "order/collation.h"
#include "order/cursor_keys.h"
#include "order/utf8_keys.h"
#include "sorted_text.h"

// The tests speak the tool's own names.
using namespace keysort;

namespace {

using namespace std::string_literals;

// The result ends its last line with a line feed even when the input does not. An input that ends
// in a line feed yields one empty line more, and that sorts first, as in "б\r\nа\r\n", which gives
// "\nа\nб\n" with its carriage returns gone.
std::string SortText(const std::string& input, bool utf8) {
  return SortedText(input, utf8).SortedLines();
}

TEST(Utf8KeysTest, Koi8TableMatchesIconv) {
  if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in this C library's iconv";
  SC_init();
  // The table starts at byte 0x80, so 0x80 is checked against entry 0 and 0xFF against entry 127.
  // The ASCII half has no entry in it.
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    std::string utf8 =
        Convert(std::string(1, static_cast<char>(b)), "UTF-8", "KOI8-R");
    uint32_t cp = 0;
    // The decoded length must equal the whole string, which shows that iconv gave exactly one
    // character for the byte.
    ASSERT_EQ(ModelDecode(utf8, 0, &cp), static_cast<int>(utf8.size()));
    EXPECT_EQ(cp, kKoi8UpperHalf[b - 0x80]);
    // And the character weighs what its KOI8-R byte weighs, in one byte.
    unsigned char weight[kMaxWeightBytes];
    int weight_length = 0;
    // Utf8Weight is given a pointer and no length, so the text gets a line feed to end it. The
    // expected count leaves that byte out: a two-byte letter makes a string of 3, and 2 bytes must
    // be taken.
    utf8 += '\n';
    EXPECT_EQ(Utf8Weight(kDefaultCollation,
                         reinterpret_cast<const unsigned char*>(utf8.data()),
                         weight, &weight_length),
              static_cast<int>(utf8.size()) - 1);
    EXPECT_EQ(weight_length, 1);
    EXPECT_EQ(weight[0], SC[b]);
  }
}

TEST(Utf8KeysTest, HandCases) {
  struct {
    const char* name;
    // Lines of equal weight are expected in input order, which is how a tie shows: "B\na\nb" gives
    // a, B, b, so B and b tie. Strings with 0 bytes carry the s suffix, since a plain literal
    // would end at the first of them. Literals are split after a hex escape when a letter such as
    // a or b follows, because the escape would take it as another digit.
    std::string in, out;
  } cases[] = {
      {"Latin case ties", "B\na\nb", "a\nB\nb\n"},
      {"Cyrillic case pairs, yo unpaired after ya", "Я\nё\nя\nЁ\nе",
       "е\nЯ\nя\nё\nЁ\n"},
      {"soft sign, yeru, hard sign", "ъ\nы\nь", "ь\nы\nъ\n"},
      {"box drawing ties with its letter", "а\n─\nа", "а\n─\nа\n"},
      {"outside KOI8-R after every KOI8-R character", "λ\n©\nЁ\nя",
       "я\nЁ\n©\nλ\n"},
      {"outside KOI8-R by code point", "€\nλ\né\n\U0001F600",
       "é\nλ\n€\n\U0001F600\n"},
      {"a letter before its accented form", "café\ncafe\ncafz",
       "cafe\ncafz\ncafé\n"},
      {"invalid bytes after every character", "\xFF\n\U0010FFFF\n€",
       "€\n\U0010FFFF\n\xFF\n"},
      {"invalid bytes by value", "\xFE\n\x80\n\xC0", "\x80\n\xC0\n\xFE\n"},
      {"overlong forms are invalid", "\xC0\xAF\n/\n\xE0\x80\xAF",
       "/\n\xC0\xAF\n\xE0\x80\xAF\n"},
      {"surrogates are invalid", "\xED\xA0\x80\n\xEE\x80\x80",
       "\xEE\x80\x80\n\xED\xA0\x80\n"},
      {"cut short by =", "\xD0=1\n\xD0\xB0=2", "\xD0\xB0=2\n\xD0=1\n"},
      {"cut short by [", "\xD1[1\n\xD1\x8F[2", "\xD1\x8F[2\n\xD1[1\n"},
      {"cut short by the line end", "\xE2\x82\nz", "z\n\xE2\x82\n"},
      {"bytes after an invalid byte are read afresh",
       "\xE2\x82"
       "a\n\xE2"
       "b",
       "\xE2"
       "b\n\xE2\x82"
       "a\n"},
      {"0 bytes weigh nothing", "ab\0z\nab\nab\0"s, "ab\nab\0\nab\0z\n"s},
      {"a combining mark is a character of its own", "е\xCC\x88\nё\nеж",
       "еж\nе\xCC\x88\nё\n"},
      {"CRLF", "б\r\nа\r\n", "\nа\nб\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SortText(c.in, true), c.out);
  }
}

// 100 characters count, the 101st does not, whatever their width.
TEST(Utf8KeysTest, KeysEndAfter100Characters) {
  // These characters take 1, 2, 3 and 4 bytes in UTF-8, so a limit counted in bytes would fail for
  // the wider ones.
  for (std::string c : {"k", "я", "€", "\U0001F600"}) {
    SCOPED_TRACE(c);
    std::string c99, c100;
    for (int i = 0; i < 99; ++i) c99 += c;
    c100 = c99 + c;
    // With 99 repeats the letter is the 100th character and decides, so a comes before b. With 100
    // repeats it is the 101st, the two lines tie, and b stays ahead of a as in the input. The
    // shorter pair leads because a and b sort before each c at the 100th place.
    EXPECT_EQ(
        SortText(c100 + "b\n" + c100 + "a\n" + c99 + "b\n" + c99 + "a", true),
        c99 + "a\n" + c99 + "b\n" + c100 + "b\n" + c100 + "a\n");
  }
}

// Random KOI8-R text, every byte value, line feeds, "=" and "[" among them.
std::string GenerateKoi8(std::mt19937& rng) {
  std::string text;
  for (int n = rng() % 60; n > 0; --n) {
    int roll = rng() % 100;
    // Of 100 rolls, 12 give a line feed, 4 a "=" or "[", 34 a byte from 0xC0 up, 10 a run and 40 a
    // byte of any value. A run repeats one byte 90 to 109 times, so that keys end on both sides of
    // the 100-character limit.
    if (roll < 12)
      text += '\n';
    else if (roll < 16)
      text += "=["[rng() % 2];
    else if (roll < 50)
      text += static_cast<char>(0xC0 + rng() % 64);
    else if (roll < 60)
      text += std::string(90 + rng() % 20, static_cast<char>(0xC0 + rng() % 3));
    else
      text += static_cast<char>(rng() % 256);
  }
  return text;
}

TEST(Utf8KeysTest, SortsAsTheKoi8FormDoes) {
  if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in this C library's iconv";
  // The seed is fixed, so a failing text comes back on the next run.
  std::mt19937 rng(1489);
  for (int i = 0; i < 400; ++i) {
    std::string koi8 = GenerateKoi8(rng);
    std::string utf8 = Convert(koi8, "UTF-8", "KOI8-R");
    SCOPED_TRACE(testing::PrintToString(utf8));
    // Sorting and converting must give the same bytes in either order. Tied lines are compared
    // too, so both modes have to leave them in the same order.
    ASSERT_EQ(SortText(utf8, true),
              Convert(SortText(koi8, false), "UTF-8", "KOI8-R"));
  }
}

// Both alphabets, other scripts, long keys, invalid and cut-short bytes.
std::string GenerateMixed(std::mt19937& rng) {
  // Pieces are joined without regard to their neighbours, so a cut-short one may be completed by
  // the next: E2 82 followed by 80 is the whole character U+2080. The line feed is listed twice to
  // make lines shorter.
  static const std::vector<std::string> pieces = {"a",           "A",
                                                  "z",           "_",
                                                  "\0"s,         "=",
                                                  "[",           "\r",
                                                  "\n",          "\n",
                                                  "а",           "А",
                                                  "я",           "ё",
                                                  "Ё",           "─",
                                                  "λ",           "é",
                                                  "€",           "\U0001F600",
                                                  "\U0010FFFF",  "\xCC\x88",
                                                  "\xFF",        "\x80",
                                                  "\xC0\xAF",    "\xED\xA0\x80",
                                                  "\xE2\x82",    "\xF0\x9F",
                                                  "\xEF\xBB\xBF"};
  std::string text;
  for (int n = rng() % 80; n > 0; --n) {
    // About one turn in 40 adds a run of 95 to 104 letters, around the key limit. They come from
    // entries 10 to 13 of the list, the two-byte letters а, А, я and ё, so a piece put in before
    // them shifts the choice.
    if (rng() % 40 == 0)
      for (int k = 95 + rng() % 10; k > 0; --k) text += pieces[rng() % 4 + 10];
    else
      text += pieces[rng() % pieces.size()];
  }
  return text;
}

// The model knows KOI8-R from iconv, so these skip where iconv lacks it.
// The check must find the sorted lines in order, as the model orders them.
TEST(Utf8KeysTest, MatchesTheModel) {
  if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in this C library's iconv";
  std::mt19937 rng(8859);
  for (int i = 0; i < 600; ++i) {
    std::string input = GenerateMixed(rng);
    SCOPED_TRACE(testing::PrintToString(input));
    const std::string sorted = SortText(input, true);
    ASSERT_EQ(sorted, ModelSortUtf8(input));
    // The sorted text is read afresh as an input of its own, and 0 means that no line was found
    // out of order.
    ASSERT_EQ(CheckedDisorder(sorted, true), 0);
  }
}

// Lines sharing long prefixes of one- and four-byte weights, so that groups
// stay together across many carried words and weights straddle them.
TEST(Utf8KeysTest, MatchesTheModelOnSharedPrefixes) {
  if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in this C library's iconv";
  std::mt19937 rng(1251);
  const std::vector<std::string> pieces = {"a",    "я",   "€",
                                           "\xFF", "\0"s, "\U0001F600"};
  for (int file = 0; file < 20; ++file) {
    std::string prefix;
    // The prefix is drawn once per file and shared by its 300 lines, so their keys differ late or
    // not at all.
    for (int k = 0; k < 110; ++k) prefix += pieces[rng() % pieces.size()];
    std::string input;
    for (int i = 0; i < 300; ++i) {
      // The cut is made at a byte, not at a character, so a line may keep just the first bytes of
      // "€" or of the four-byte character, and what follows is then weighed after invalid bytes.
      input += prefix.substr(0, rng() % prefix.size());
      for (int k = rng() % 4; k > 0; --k)
        input += pieces[rng() % pieces.size()];
      input += '\n';
    }
    SCOPED_TRACE(file);
    const std::string sorted = SortText(input, true);
    ASSERT_EQ(sorted, ModelSortUtf8(input));
    ASSERT_EQ(CheckedDisorder(sorted, true), 0);
  }
}

class Utf8CliTest : public CliTest {};

TEST_F(Utf8CliTest, AByteOrderMarkStaysFirstAndWeighsNothing) {
  // In the first case the mark stays at the head of the file while b moves down. The empty line
  // beside it comes from the input's final line feed. In default mode the three bytes belong to
  // the key of b, and they move with it.
  const std::string bom = "\xEF\xBB\xBF";
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string in, out;
  } cases[] = {
      {"--utf8", {"--utf8", "in"}, bom + "b\na\n", bom + "\na\nb\n"},
      {"only a byte-order mark", {"--utf8", "in"}, bom, bom + "\n"},
      {"default mode weighs its bytes",
       {"in"},
       bom + "b\na",
       "a\n" + bom + "b\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), c.in);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(Path("in.sort")), c.out);
  }
  // Were the mark weighed, the first line would sort after b, being outside KOI8-R, and the check
  // would fail. The final line feed must not count as an empty line after b either.
  WriteFile(Path("in"), bom + "a\nb\n");
  EXPECT_EQ(Run({"--check", "--utf8", "in"}).status, 0);
}

// The shipped example, through the binary and the iconv command: the mode's
// output is the default mode's on the KOI8-R form, and checks as in order.
TEST_F(Utf8CliTest, TheExampleSortsAsItsKoi8Form) {
  // The shell returns a nonzero status when it finds no such command, and the test is then skipped
  // instead of failed.
  if (system("iconv --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no iconv command";
  const std::string koi8 = std::string(KEYSORT_EXAMPLES_DIR) + "/headwords.txt";
  // The example is copied under the test's own path, since the tool writes its output beside the
  // input, as u.sort and k.sort.
  ASSERT_EQ(system(("iconv -f KOI8-R -t UTF-8 " + koi8 + " > " + Path("u") +
                    " && cp " + koi8 + " " + Path("k"))
                       .c_str()),
            0);
  ASSERT_EQ(Run({"--utf8", "u"}).status, 0);
  ASSERT_EQ(Run({"k"}).status, 0);
  ASSERT_EQ(system(("iconv -f KOI8-R -t UTF-8 " + Path("k.sort") + " > " +
                    Path("k.sort.utf8"))
                       .c_str()),
            0);
  EXPECT_EQ(ReadFile(Path("u.sort")), ReadFile(Path("k.sort.utf8")));

  // Status 0 means in order and 1 out of order, so the second run below must find disorder and not
  // merely fail.
  Outcome in_order = Run({"--check", "--utf8", "u.sort"});
  EXPECT_EQ(in_order.status, 0) << in_order.err;
  // The same file weighed as KOI8-R bytes is out of order.
  EXPECT_EQ(Run({"--check", "u.sort"}).status, 1);
}

}  // namespace
