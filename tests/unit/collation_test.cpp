// The collation table against its rule, byte by byte.
#include "order/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "koi8_iconv.h"

namespace {

// The small Cyrillic letters in the order keys sort them: the alphabet's
// order, but soft sign, yeru, hard sign. In KOI8-R, by iconv.
const std::string kAlphabet =
    Convert("абвгдежзийклмнопрстуфхцчшщьыъэюя", "KOI8-R", "UTF-8");

int Weight(int byte) { return SC[byte]; }

void ExpectTheRule() {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    if (b >= 'A' && b <= 'Z') {
      EXPECT_EQ(Weight(b), b + 32);
    } else if (b == '_') {
      EXPECT_EQ(Weight(b), 1);
    } else if (b >= 0xE0) {
      EXPECT_EQ(Weight(b), Weight(b - 32)) << "capital ties with small";
    } else if (b < 0xC0) {
      EXPECT_EQ(Weight(b), b);
    }
  }
  // The small letters take 128 and up in alphabet order, skipping only 159.
  ASSERT_EQ(kAlphabet.size(), 32u);
  int expected = 128;
  for (unsigned char letter : kAlphabet) {
    if (expected == 159) ++expected;
    EXPECT_EQ(Weight(letter), expected) << int(letter);
    ++expected;
  }
  EXPECT_EQ(expected, 161);
}

TEST(CollationTest, FollowsItsRule) {
  if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in this C library's iconv";
  SC_init();
  ExpectTheRule();
}

TEST(CollationTest, NamedWeights) {
  SC_init();
  EXPECT_EQ(Weight(0x00), 0);
  EXPECT_EQ(Weight(0x01), Weight('_'));
  EXPECT_EQ(Weight(0xE1), 128);  // А
  EXPECT_EQ(Weight(0xF1), 160);  // Я
  EXPECT_EQ(Weight(0xA3), 163);  // ё stays unpaired, before Ё
  EXPECT_EQ(Weight(0xB3), 179);  // Ё
  EXPECT_EQ(Weight(0xFF), 156);  // Ъ after Ы (0xF9) and Ь (0xF8)
  EXPECT_LT(Weight(0xF8), Weight(0xF9));
  EXPECT_LT(Weight(0xF9), Weight(0xFF));
  for (int b = 0xC0; b <= 0xFF; ++b) EXPECT_NE(Weight(b), 159) << b;
  // The sort carries a key byte's weight plus one in a byte.
  EXPECT_EQ(*std::max_element(SC, SC + 256), 0xBF);
}

TEST(CollationTest, InitIgnoresWhatTheTableHeld) {
  if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in this C library's iconv";
  memset(SC, 0xA5, sizeof SC);
  SC_init();
  SC_init();
  ExpectTheRule();
}

}  // namespace
