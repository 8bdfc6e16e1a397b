// Alphabet files: each rule row says how a few characters come out ordered
// by the collation the rules make, in the key mode it names; each error row
// says on which line and why the rules are refused. The built-in alphabets'
// own rules are taken in both modes.
#include "sort/alphabet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "order/collation.h"
#include "order/key_mode.h"
#include "order/utf8_keys.h"
#include "sort/make_collation.h"

namespace {

using namespace keysort;

// The weights of a UTF-8 text's characters as `c` weighs them in `mode`,
// one a character, -1 for one it skips: in the default mode the text is
// first read into 8-bit bytes, each character its byte.
std::vector<int> Weights(const Collation& c, KeyMode mode,
                         const std::string& text) {
  std::vector<int> weights;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  // The loop moves on by what DecodeUtf8 returns, so it ends only if that is at least 1 for each
  // character.
  while (p < end) {
    uint32_t cp = 0;
    // DecodeUtf8 is handed four bytes whatever is left of the text. Near the end the rest stay
    // zero, so that nothing past the string is read: a final two-byte "г" arrives as D0 B3 00 00.
    unsigned char padded[4] = {};
    for (int i = 0; i < 4 && p + i < end; ++i) padded[i] = p[i];
    const int n = DecodeUtf8(padded, &cp);
    if (mode == KeyMode::kBytes) {
      const int b = EightBitByte(cp);
      // A character without an 8-bit byte gets -100, to keep it apart from -1, which means
      // skipped. This has to be tested first, since a negative `b` can't index the tables.
      weights.push_back(b < 0 ? -100 : c.ignored_byte[b] ? -1 : c.weight[b]);
    } else {
      unsigned char weight[kMaxWeightBytes];
      int length = 0;
      Utf8Weight(c, padded, weight, &length);
      // A one-byte weight stands as itself, at most 255. A longer one is replaced by 1000 plus the
      // code point, which puts such characters above all one-byte weights and in code point order
      // among themselves: U+20AC would give 1000 + 8364 = 9364.
      weights.push_back(length == 0   ? -1
                        : length == 1 ? weight[0]
                                      : 1000 + static_cast<int>(cp));
    }
    p += n;
  }
  return weights;
}

// Whether `order`'s characters, space-separated groups of ties, come out in
// that order, each group's characters weighing the same.
void ExpectOrder(const Collation& c, KeyMode mode, const std::string& order) {
  std::vector<std::vector<int>> groups;
  size_t begin = 0;
  for (;;) {
    size_t space = order.find(' ', begin);
    // For the last group `space` is npos, and the huge length that the subtraction gives is cut by
    // substr to the end of the text.
    groups.push_back(Weights(c, mode, order.substr(begin, space - begin)));
    if (space == std::string::npos) break;
    begin = space + 1;
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    // Each weight is held against the first of its group, so the comparison of first weights below
    // speaks for whole groups. "гГ ґҐ дД" needs three pairs of equal weights, strictly rising from
    // pair to pair. A group must not be empty, because its element 0 is read: `order` can't have
    // two spaces in a row or one at either end.
    for (int w : groups[g]) EXPECT_EQ(w, groups[g][0]) << "group " << g;
    if (g > 0) {
      EXPECT_LT(groups[g - 1][0], groups[g][0]) << "group " << g;
    }
  }
}

constexpr char kHead[] = "keysort-alphabet 1\n";

// Each row's rules are made into a collation for its mode, which is then judged only by the
// weights it gives: those of `order` must tie and rise as written, and those of `skipped` must all
// be -1.
TEST(AlphabetTest, EachRuleMakesItsOrder) {
  const struct {
    const char* name;
    std::string rules;
    KeyMode mode;
    std::string order;    // groups of ties in turn, a space between groups
    std::string skipped;  // characters the keys skip
  } cases[] = {
      {"no rule: the default", kHead, KeyMode::kBytes, "а б г д е я ё Ё", ""},
      {"after, one class", std::string(kHead) + "after г: ґ Ґ\n",
       KeyMode::kUtf8, "гГ ґҐ дД", ""},
      {"after, two classes in turn",
       std::string(kHead) + "after и: і І | ї Ї\n", KeyMode::kUtf8,
       "иИ іІ їЇ йЙ", ""},
      {"after in the 8-bit mode, a KOI8-U letter",
       std::string(kHead) + "after г: ґ Ґ\n", KeyMode::kBytes, "гГ ґҐ дД", ""},
      {"same", std::string(kHead) + "same е: ё Ё\n", KeyMode::kUtf8, "еЕёЁ ж",
       ""},
      {"ignore", std::string(kHead) + "ignore: ' ’\n", KeyMode::kUtf8, "а б",
       "'’"},
      {"U+XXXX for a character", std::string(kHead) + "after U+0433: U+0491\n",
       KeyMode::kUtf8, "г ґ д", ""},
      {"a moved letter leaves what tied with it",
       std::string(kHead) + "after я: а\n", KeyMode::kBytes, "\u2500 б я а",
       ""},
      {"an anchor a later line moves: the first line's place stays",
       std::string(kHead) + "after б: x\nafter я: б\n", KeyMode::kUtf8,
       "а x в я б", ""},
      {"two lines each after the other's anchor",
       std::string(kHead) + "after a: б\nafter б: a\n", KeyMode::kUtf8, "б a",
       ""},
      {"a BOM, CR LF line ends, comments and blank lines",
       "\xEF\xBB\xBFkeysort-alphabet 1\r\n# a comment\r\n\r\n   \r\n"
       "after г: ґ\r\n",
       KeyMode::kUtf8, "г ґ д", ""},
      {"a character past the table", std::string(kHead) + "after a: 😀\n",
       KeyMode::kUtf8, "a 😀 b", ""},
      {"renumbered, not squeezed: 63 classes fit",
       [] {
         std::string r = kHead;
         // The decimal digits of 1000 + i are read as hexadecimal, so the lines name U+1000 to
         // U+1009, then U+1010, and so on to U+1062. Every line puts its character directly after
         // the same anchor, ahead of those placed earlier, so the expected order runs backwards
         // from U+1062 to U+1000.
         for (int i = 0; i < 63; ++i)
           r += "after я: U+" + std::to_string(1000 + i) + "\n";
         return r;
       }(),
       KeyMode::kUtf8, "я \u1062 \u1061 \u1000", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Collation collation;
    AlphabetError error;
    // A refusal here ends the whole test, not just the row, since there would be no collation to
    // weigh characters with.
    ASSERT_TRUE(MakeCollation(c.rules.data(), c.rules.size(), c.mode,
                              &collation, &error))
        << error.line << ": " << error.reason;
    ExpectOrder(collation, c.mode, c.order);
    // For a row that skips nothing the text is empty, Weights returns no elements and the loop
    // checks nothing.
    for (int w : Weights(collation, c.mode, c.skipped)) EXPECT_EQ(w, -1);
    // The bound is checked for all 256 bytes, not just those the row names, because added classes
    // also shift the weights of characters that no rule mentions.
    for (int b = 0; b < 256; ++b)
      EXPECT_LT(collation.weight[b], kMaxWeights) << b;
  }
}

TEST(AlphabetTest, EachFaultNamesItsLine) {
  std::string too_many = kHead;
  for (int i = 0; i < 64; ++i)
    too_many += "after я: U+" + std::to_string(1000 + i) + "\n";
  const struct {
    // Held as a std::string and passed on with its size, because one row has a NUL inside its
    // rules; that row also gives its length explicitly, as a plain literal would be cut at the
    // NUL.
    std::string rules;
    KeyMode mode;
    int line;
    std::string reason;
  } cases[] = {
      {"", KeyMode::kUtf8, 1, "the first line must be \"keysort-alphabet 1\""},
      {"keysort-alphabet 2\n", KeyMode::kUtf8, 1,
       "the first line must be \"keysort-alphabet 1\""},
      {std::string(kHead) + "after г: \xC1\n", KeyMode::kUtf8, 2, "not UTF-8"},
      {std::string(kHead) + "after г: ґ\n# x\nafter д: ґ\n", KeyMode::kUtf8, 4,
       "\"ґ\" is listed twice, on line 2 and line 4"},
      {std::string(kHead) + "after г: ґ | ґ\n", KeyMode::kUtf8, 2,
       "\"ґ\" is listed twice, on line 2 and line 2"},
      // Ў and ╬ are one byte in 8-bit text, two characters in UTF-8.
      {std::string(kHead) + "after г: Ў\nafter д: ╬\n", KeyMode::kBytes, 3,
       "\"╬\" takes the KOI8 byte of a character listed on line 2"},
      {std::string(kHead) + "after г: ґ\nafter д: ґ\n", KeyMode::kBytes, 3,
       "\"ґ\" is listed twice, on line 2 and line 3"},
      {std::string(kHead) +
           std::string("after г: a\0b\n", sizeof "after г: a\0b\n" - 1),
       KeyMode::kUtf8, 2, "a NUL byte, which is no character of a rule"},
      {std::string(kHead) + "after 😀: a\n", KeyMode::kUtf8, 2,
       "the anchor \"😀\" has no weight to go after or share"},
      {std::string(kHead) + "ignore: '\nafter ': a\n", KeyMode::kUtf8, 3,
       "the anchor \"'\" is ignored"},
      {std::string(kHead) + "after г: ab\n", KeyMode::kUtf8, 2,
       "\"ab\" is more than one character"},
      {std::string(kHead) + "after г: =\n", KeyMode::kUtf8, 2,
       "\"=\" ends a key or a line, and has no place in an alphabet"},
      {std::string(kHead) + "same г: [\n", KeyMode::kUtf8, 2,
       "\"[\" ends a key or a line, and has no place in an alphabet"},
      {std::string(kHead) + "after г: U+0009\n", KeyMode::kUtf8, 2,
       "\"U+0009\" ends a key or a line, and has no place in an alphabet"},
      {std::string(kHead) + "ignore: U+0000\n", KeyMode::kUtf8, 2,
       "\"U+0000\" ends a key or a line, and has no place in an alphabet"},
      {std::string(kHead) + "after г: \t\n", KeyMode::kUtf8, 2,
       "\"\t\" ends a key or a line, and has no place in an alphabet"},
      {std::string(kHead) + "after г: a\rb\n", KeyMode::kUtf8, 2,
       "\"a\rb\" is more than one character"},
      {std::string(kHead) + "after г: €\n", KeyMode::kBytes, 2,
       "\"€\" has no byte in the 8-bit character set; use --utf8"},
      {std::string(kHead) + "after г: U+ZZ\n", KeyMode::kUtf8, 2,
       "\"U+\" is no code point"},
      {std::string(kHead) + "after г: U+D800\n", KeyMode::kUtf8, 2,
       "\"U+D800\" is no code point"},
      {std::string(kHead) + "befor г: ґ\n", KeyMode::kUtf8, 2,
       "a rule is \"after X:\", \"same X:\" or \"ignore:\""},
      {std::string(kHead) + "after г ґ\n", KeyMode::kUtf8, 2,
       "a rule's anchor is one character and a colon"},
      {std::string(kHead) + "ignore:\n", KeyMode::kUtf8, 2,
       "no character after the colon"},
      {std::string(kHead) + "after г: | ґ\n", KeyMode::kUtf8, 2,
       "a \"|\" with no character before it"},
      {std::string(kHead) + "after г: ґ |\n", KeyMode::kUtf8, 2,
       "a \"|\" with no character after it"},
      {too_many, KeyMode::kUtf8, 65,
       "more weights than fit: the rules may add at most 63"},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the rules themselves label a failure; PrintToString escapes their
    // line ends and control bytes.
    SCOPED_TRACE(testing::PrintToString(c.rules));
    Collation collation;
    AlphabetError error;
    // An EXPECT rather than an ASSERT, so that after a wrong result the line and reason are still
    // compared and the remaining rows still run.
    EXPECT_FALSE(MakeCollation(c.rules.data(), c.rules.size(), c.mode,
                               &collation, &error));
    EXPECT_EQ(error.line, c.line);
    // The reason is compared in full, so a change to the wording of a message has to be made here
    // as well.
    EXPECT_EQ(std::string(error.reason), c.reason);
  }
}

// Every built-in's rules are taken in both modes, and ru is the default.
TEST(AlphabetTest, BuiltInsAreTaken) {
  for (const char* name : {"ru", "ru-yo", "uk", "be"})
    for (KeyMode mode : {KeyMode::kBytes, KeyMode::kUtf8}) {
      SCOPED_TRACE(name);
      const char* rules = BuiltInAlphabet(name, mode);
      // Stops the test before strlen is given a null pointer, which is what an unknown name
      // yields, as "en" shows below.
      ASSERT_NE(rules, nullptr);
      Collation collation;
      AlphabetError error;
      EXPECT_TRUE(MakeCollation(rules, strlen(rules), mode, &collation, &error))
          << error.line << ": " << error.reason;
    }
  EXPECT_EQ(BuiltInAlphabet("en", KeyMode::kUtf8), nullptr);
  Collation ru;
  AlphabetError error;
  const char* rules = BuiltInAlphabet("ru", KeyMode::kBytes);
  ASSERT_TRUE(
      MakeCollation(rules, strlen(rules), KeyMode::kBytes, &ru, &error));
  const Collation& d = kDefaultCollation;
  // The sizes are those of whole tables only as long as these members are arrays; with pointers,
  // memcmp would look at just the first few bytes.
  EXPECT_EQ(memcmp(ru.weight, d.weight, sizeof ru.weight), 0);
  EXPECT_EQ(memcmp(ru.of_code_point, d.of_code_point, sizeof ru.of_code_point),
            0);
  // The two comparisons above cover only the weight tables, so the flags for skipped bytes and
  // characters are checked on their own: ru must set neither.
  EXPECT_FALSE(ru.ignores_bytes || ru.ignores_characters);
}

}  // namespace
