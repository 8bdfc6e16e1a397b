// What every key mode promises the cut, the sort and the check, tied
// together on one record at a time: the first weight the count sees is the
// one the cut's first pack starts with; each pack the sort takes holds the
// weights the check compares; a key never ends in a weight of 0, and where
// a carried 0 does not mark the end, AllEnded says where the key ends; and
// the one comparison of two keys orders them as the packs do. Each mode is
// tried under the default order, each built-in alphabet and a tailored one.
#include "order/key_mode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "order/byte_keys.h"
#include "order/collation.h"
#include "order/cursor_keys.h"
#include "order/key_export.h"
#include "order/text.h"
#include "order/utf8_keys.h"
#include "sort/alphabet.h"
#include "sort/make_collation.h"

// The tests speak the tool's own names.
using namespace keysort;

namespace {

// One record weighed by a mode under a collation, with the tables the mode
// keeps for it.
template <typename Mode>
struct Weighed {
  explicit Weighed(const Collation& collation)
      : keys(collation, key_length, cursor) {}
  int32_t key_length[1] = {};
  Utf8Cursor cursor[1] = {};
  Mode keys;
  Mode& Keys() { return keys; }
};

template <>
struct Weighed<ByteKeys> {
  explicit Weighed(const Collation& collation) : keys(collation) {}
  ByteKeys keys;
  ByteKeys& Keys() { return keys; }
};

// The mode whose collations a key mode takes.
template <typename Keys>
constexpr KeyMode kModeOf =
    std::is_same_v<Keys, Utf8Keys> ? KeyMode::kUtf8 : KeyMode::kBytes;

// The default collation, each built-in alphabet's and a tailored one's, for
// `mode`.
const std::vector<Collation>& Collations(KeyMode mode) {
  static std::vector<Collation> made[2];
  std::vector<Collation>& collations = made[mode == KeyMode::kUtf8];
  if (!collations.empty()) return collations;
  std::vector<std::string> rules;
  for (const char* name : {"ru", "ru-yo", "uk", "be"})
    rules.push_back(BuiltInAlphabet(name, mode));
  rules.push_back(
      "keysort-alphabet 1\nafter б: x X | y\nsame a: z\nignore: - '\n");
  for (const std::string& r : rules) {
    collations.emplace_back();
    AlphabetError error;
    EXPECT_TRUE(
        MakeCollation(r.data(), r.size(), mode, &collations.back(), &error))
        << error.reason;
  }
  return collations;
}

// Lines of Latin letters, KOI8-R and UTF-8 letters, invalid bytes, 0 bytes
// and the bytes that end a key, some keys past the longest weighed.
std::vector<std::string> Lines(uint32_t seed) {
  static const std::vector<std::string> kPieces = {"a",
                                                   "Z",
                                                   "_",
                                                   "1",
                                                   " ",
                                                   std::string(1, '\0'),
                                                   "\xc1",
                                                   "\xe1",
                                                   "\xa3",
                                                   "\xd0\xb0",
                                                   "\xd0\x81",
                                                   "\xe2\x82\xac",
                                                   "\xf0\x9f\x98\x80",
                                                   "\xff",
                                                   "\x80",
                                                   "\xd0",
                                                   "=",
                                                   "[",
                                                   "\r",
                                                   "'",
                                                   "-",
                                                   "\xd2\x91",
                                                   "\xd1\x96"};
  std::mt19937 rng(seed);
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    const int pieces = i % 10 == 0 ? 150 : static_cast<int>(rng() % 30);
    for (int k = 0; k < pieces; ++k) line += kPieces[rng() % kPieces.size()];
    lines.push_back(line);
  }
  return lines;
}

template <typename Keys>
class KeyModeTest : public testing::Test {};

using Modes = testing::Types<ByteKeys, Utf8Keys, SkippingByteKeys>;
TYPED_TEST_SUITE(KeyModeTest, Modes);

TYPED_TEST(KeyModeTest, TheMembersAgreeOnEveryRecord) {
  using Keys = TypeParam;
  int order = 0;
  for (const Collation& collation : Collations(kModeOf<Keys>)) {
    SCOPED_TRACE("collation " + std::to_string(order++));
    for (const std::string& line : Lines(25)) {
      SCOPED_TRACE(testing::PrintToString(line));
      // The line as a text holds it: a line feed behind it, and room to read.
      std::vector<unsigned char> text(line.begin(), line.end());
      text.push_back('\n');
      const auto room = static_cast<int32_t>(text.size());
      text.resize(text.size() + 64, '\n');
      const unsigned char* record = text.data();

      Weighed<Keys> weighed(collation);
      Keys& keys = weighed.Keys();
      const ScannedKey key = keys.Scan(record, room, 0);
      if constexpr (!Keys::kZeroMarksEnd) weighed.key_length[0] = key.length;
      ASSERT_LE(key.length, Keys::kMaxDepth);
      ASSERT_LT(key.scanned, room);
      EXPECT_TRUE(EndsKey(record[key.scanned]) || key.scanned >= kMaxKeyLength);
      EXPECT_EQ(keys.FirstWeight(record), PackWeight(key.first_pack, 0));
      EXPECT_EQ(key.first_weight, PackWeight(key.first_pack, 0));

      unsigned char weights[Keys::kCheckRoom + kPackWeights] = {};
      ASSERT_EQ(keys.CheckWeights(record, key.length, weights), key.length);
      for (int32_t p = key.length; p < Keys::kCheckRoom + kPackWeights; ++p)
        weights[p] = 0;  // past the end, as the sort weighs it
      if (key.length > 0) {
        EXPECT_NE(weights[key.length - 1], 0);
      }
      if constexpr (Keys::kZeroMarksEnd) {
        for (int32_t p = 0; p < key.length; ++p) EXPECT_NE(weights[p], 0) << p;
      }

      // The sort takes packs in turn while the key goes on, the first as
      // the cut found it, and any again from where it lies.
      for (int32_t d = 0; d < key.length; d += kPackWeights) {
        const WeightPack pack = keys.Pack(record, 0, d);
        if (d == 0) {
          EXPECT_EQ(pack, key.first_pack);
        }
        for (int32_t p = 0; p < kPackWeights; ++p)
          ASSERT_EQ(PackWeight(pack, p), weights[d + p])
              << "position " << d + p;
      }
      // Last to first, so that each is taken behind where the one before
      // left the cursor; with the line's own room, and with more, which lets
      // eight bytes be read at once.
      for (const int64_t readable : {int64_t{room}, int64_t(text.size())}) {
        for (int32_t d = (key.length - 1) / kPackWeights * kPackWeights; d >= 0;
             d -= kPackWeights) {
          const WeightPack again = keys.PackAt(record, readable, 0, d);
          for (int32_t p = 0; p < kPackWeights; ++p)
            ASSERT_EQ(PackWeight(again, p), weights[d + p])
                << "taken again at " << d + p << ", room " << readable;
        }
      }
      if constexpr (!Keys::kZeroMarksEnd) {
        const int32_t order[1] = {0};
        for (int32_t d = 0; d <= key.length + 1; ++d)
          EXPECT_EQ(keys.AllEnded(order, 0, 1, d), d >= key.length) << d;
      }
    }
  }
}

// A key as the sort sees it, pack by pack to the deepest position, 0 past
// its end, and as the check sees it: its weights.
template <typename Keys>
struct SortAndCheckView {
  std::vector<WeightPack> packs;
  std::vector<unsigned char> weights;

  SortAndCheckView(const std::string& line, const Collation& collation) {
    std::vector<unsigned char> text(line.begin(), line.end());
    text.push_back('\n');
    const auto room = static_cast<int32_t>(text.size());
    text.resize(text.size() + 64, '\n');
    Weighed<Keys> weighed(collation);
    Keys& keys = weighed.Keys();
    const ScannedKey key = keys.Scan(text.data(), room, 0);
    if constexpr (!Keys::kZeroMarksEnd) weighed.key_length[0] = key.length;
    for (int32_t d = 0; d < Keys::kMaxDepth; d += kPackWeights)
      packs.push_back(d >= key.length ? 0 : keys.Pack(text.data(), 0, d));
    weights.resize(Keys::kCheckRoom);
    weights.resize(keys.CheckWeights(text.data(), key.length, weights.data()));
  }
};

int Sign(int x) { return (x > 0) - (x < 0); }

// The check's one comparison of two keys orders every pair as the sort's
// packs do: lines next to each other, and each line against its own start.
TYPED_TEST(KeyModeTest, TheComparisonOrdersKeysAsTheSortDoes) {
  using View = SortAndCheckView<TypeParam>;
  const std::vector<std::string> lines = Lines(26);
  for (const Collation& collation : Collations(kModeOf<TypeParam>)) {
    int equal = 0, before = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      for (const std::string& other :
           {lines[i + 1], lines[i].substr(0, lines[i].size() / 2)}) {
        SCOPED_TRACE(testing::PrintToString(lines[i]) + " against " +
                     testing::PrintToString(other));
        const View a(lines[i], collation), b(other, collation);
        const int sorted = Sign((a.packs > b.packs) - (a.packs < b.packs));
        const int compared = Sign(CompareWeights(
            a.weights.data(), static_cast<int32_t>(a.weights.size()),
            b.weights.data(), static_cast<int32_t>(b.weights.size())));
        ASSERT_EQ(compared, sorted);
        equal += sorted == 0;
        before += sorted < 0;
      }
    }
    // Both outcomes and ties occur, so that each is compared.
    EXPECT_GT(equal, 0);
    EXPECT_GT(before, 0);
  }
}

// A key's export orders every pair as the check's comparison does, as bytes
// compare, a key that is the start of another first.
TYPED_TEST(KeyModeTest, TheExportedKeyOrdersAsTheCheckDoes) {
  using View = SortAndCheckView<TypeParam>;
  const std::vector<std::string> lines = Lines(27);
  for (const Collation& collation : Collations(kModeOf<TypeParam>)) {
    auto exported = [&](const std::string& line) {
      std::vector<unsigned char> text(line.begin(), line.end());
      text.push_back('\n');
      const auto room = static_cast<int32_t>(text.size());
      text.resize(text.size() + 64, '\n');
      Weighed<TypeParam> weighed(collation);
      std::vector<unsigned char> key(kMaxExportedKey);
      key.resize(ExportKey(weighed.Keys(), text.data(), room, key.data()));
      return key;
    };
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      for (const std::string& other :
           {lines[i + 1], lines[i].substr(0, lines[i].size() / 3)}) {
        SCOPED_TRACE(testing::PrintToString(lines[i]) + " against " +
                     testing::PrintToString(other));
        const View a(lines[i], collation), b(other, collation);
        const int compared = Sign(CompareWeights(
            a.weights.data(), static_cast<int32_t>(a.weights.size()),
            b.weights.data(), static_cast<int32_t>(b.weights.size())));
        const std::vector<unsigned char> ka = exported(lines[i]),
                                         kb = exported(other);
        ASSERT_EQ(ka.size(), a.weights.size());
        ASSERT_EQ(Sign((ka > kb) - (ka < kb)), compared);
      }
    }
  }
}

}  // namespace
