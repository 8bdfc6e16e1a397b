// --alphabet end to end: each built-in's letters, small and capital,
// shuffled, come out in its list's order in both modes; words that begin
// and go on with every letter, mixed with Latin, digits, "_", apostrophes
// and other bytes, sort, check, check all, sort unique, sort in place twice
// and key as the model of the alphabet says; a tailored file does as its
// rules say; and the option's mistakes are refused before any input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"
#include "koi8_iconv.h"
#include "model_alphabet.h"

namespace {

using Args = std::vector<std::string>;

class AlphabetRunTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in iconv for the model";
  }
};

// A text of UTF-8 lines, in the mode's encoding: as it is, or in KOI8-RU,
// which is KOI8-U with ў and Ў.
std::string Encoded(const std::string& utf8_text, bool utf8) {
  return utf8 ? utf8_text : Convert(utf8_text, "KOI8-RU", "UTF-8");
}

// The pieces words are made of: the alphabet's letters, small and capital,
// the other Cyrillic letters, Latin, digits, "_", a space, apostrophes,
// box drawing; in the default mode only those KOI8-U holds.
std::vector<std::string> Pieces(const ModelAlphabet& alphabet, bool utf8) {
  std::vector<std::string> pieces = {"a", "B", "z", "1",      "9",
                                     "_", " ", "'", "\u2500", "\u00e9"};
  if (utf8) pieces.insert(pieces.end(), {"\u2019", "\u02bc", "\U0001F600"});
  for (const std::string& s :
       ModelLetters("а б в г ґ д е є ё ж з и і ї й к л м н о п р с т у ў ф "
                    "х ц ч ш щ ь ы ъ э ю я")) {
    pieces.push_back(s);
    uint32_t cp = ModelCodePoint(s);
    const uint32_t capital = cp == 0x491   ? 0x490
                             : cp >= 0x450 ? cp - 0x50
                                           : cp - 0x20;
    std::string c;
    c += static_cast<char>(0xC0 | capital >> 6);
    c += static_cast<char>(0x80 | (capital & 0x3F));
    pieces.push_back(c);
  }
  (void)alphabet;
  if (!utf8) {
    // The default mode reads what KOI8-RU holds: no é, no ’.
    pieces.erase(std::remove(pieces.begin(), pieces.end(), "\u00e9"),
                 pieces.end());
  }
  return pieces;
}

std::string Words(const ModelAlphabet& alphabet, bool utf8, uint32_t seed) {
  const std::vector<std::string> pieces = Pieces(alphabet, utf8);
  std::mt19937 rng(seed);
  std::string text;
  for (int i = 0; i < 600; ++i) {
    for (int n = 1 + rng() % 6; n > 0; --n)
      text += pieces[rng() % pieces.size()];
    if (rng() % 5 == 0) text += "=" + std::to_string(rng() % 9);
    text += "\n";
  }
  return text;
}

// What the sort writes for `text` by the model, and its lines in order as
// --in-place and --keys give them.
struct Modeled {
  std::string sorted, in_place, unique;
  bool in_order;
};

Modeled Model(const ModelAlphabet& alphabet, bool utf8,
              const std::string& text) {
  const ModelOrder order(alphabet, utf8);
  Modeled m;
  const std::vector<std::string> lines = ModelLines(text);
  m.sorted = LinesByKey(lines, order.Keys(lines));
  const std::vector<std::string> read = ModelCheckedLines(text, false);
  const auto keyed = order.Keys(read);
  m.in_place = LinesByKey(read, keyed);
  std::string read_back;
  for (const std::string& l : read) read_back += l + "\n";
  m.in_order = m.in_place == read_back;
  // With --unique, the first line of each non-empty key.
  std::vector<size_t> kept;
  for (size_t i : OrderByKey(keyed)) {
    if (!kept.empty() && !keyed[i].first.empty() &&
        keyed[kept.back()].first == keyed[i].first)
      continue;
    kept.push_back(i);
  }
  for (size_t i : kept) m.unique += read[i] + "\n";
  return m;
}

TEST_F(AlphabetRunTest, TheLettersComeInTheListsOrder) {
  for (const ModelAlphabet& alphabet : ModelAlphabets()) {
    ASSERT_TRUE(ModelOrder(alphabet, true).ListInOrder()) << alphabet.name;
    for (bool utf8 : {false, true}) {
      SCOPED_TRACE(alphabet.name + (utf8 ? " --utf8" : ""));
      std::vector<std::string> lines;
      for (const std::string& s : alphabet.letters) {
        lines.push_back(s);
        const uint32_t cp = ModelCodePoint(s);
        const uint32_t capital = cp == 0x491   ? 0x490
                                 : cp >= 0x450 ? cp - 0x50
                                               : cp - 0x20;
        std::string c;
        c += static_cast<char>(0xC0 | capital >> 6);
        c += static_cast<char>(0x80 | (capital & 0x3F));
        lines.push_back(c);
      }
      std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
      std::string text;
      for (const std::string& l : lines) text += l + "\n";
      WriteFile(Path("in"), Encoded(text, utf8));
      Args args = {"--alphabet=" + alphabet.name, "--in-place", "in"};
      if (utf8) args.insert(args.begin(), "--utf8");
      ASSERT_EQ(Run(args).status, 0);
      // Small and capital letters of one letter together, in the list's
      // order.
      const std::vector<std::string> sorted =
          ModelLines(utf8 ? ReadFile(Path("in"))
                          : Convert(ReadFile(Path("in")), "UTF-8", "KOI8-RU"));
      size_t at = 0;
      for (size_t k = 0; k + 1 < sorted.size(); k += 2, ++at) {
        ASSERT_LT(at, alphabet.letters.size());
        const uint32_t small = ModelCodePoint(alphabet.letters[at]);
        EXPECT_EQ(ModelSmall(ModelCodePoint(sorted[k])), small) << k;
        EXPECT_EQ(ModelSmall(ModelCodePoint(sorted[k + 1])), small) << k;
      }
    }
  }
}

TEST_F(AlphabetRunTest, EveryRoadFollowsTheAlphabet) {
  uint32_t seed = 40;
  for (const ModelAlphabet& alphabet : ModelAlphabets()) {
    for (bool utf8 : {false, true}) {
      SCOPED_TRACE(alphabet.name + (utf8 ? " --utf8" : ""));
      const std::string text = Encoded(Words(alphabet, utf8, ++seed), utf8);
      const Modeled m = Model(alphabet, utf8, text);
      Args mode = {"--alphabet=" + alphabet.name};
      if (utf8) mode.push_back("--utf8");
      auto run = [&](Args args) {
        args.insert(args.begin(), mode.begin(), mode.end());
        return Run(args);
      };
      WriteFile(Path("in"), text);
      EXPECT_EQ(run({"in"}).status, 0);
      EXPECT_TRUE(ReadFile(Path("in.sort")) == m.sorted) << "the sort";
      EXPECT_EQ(run({"--check=quiet", "in"}).status, m.in_order ? 0 : 1);
      Outcome all = run({"--check=all", "in"});
      EXPECT_EQ(all.status, m.in_order ? 0 : 1) << all.err;
      EXPECT_EQ(run({"--unique", "--check=quiet", "in"}).status,
                m.in_order && m.unique == m.in_place ? 0 : 1);
      // Keyed, sorted as bytes and cut, the lines of the sort in place.
      const std::string keys = std::string(KEYSORT_BIN) +
                               (utf8 ? " --utf8" : "") +
                               " --alphabet=" + alphabet.name +
                               " --keys in | LC_ALL=C sort | cut -f3- > keyed";
      ASSERT_EQ(std::system(("cd '" + Path("") + "' && " + keys).c_str()), 0);
      EXPECT_TRUE(ReadFile(Path("keyed")) == m.in_place) << "--keys";
      WriteFile(Path("fixed"), text);
      EXPECT_EQ(run({"--in-place", "fixed"}).status, 0);
      EXPECT_TRUE(ReadFile(Path("fixed")) == m.in_place) << "in place";
      EXPECT_EQ(run({"--check", "fixed"}).status, 0);
      const std::string fixed = ReadFile(Path("fixed"));
      EXPECT_EQ(run({"--in-place", "fixed"}).status, 0);
      EXPECT_TRUE(ReadFile(Path("fixed")) == fixed) << "in place again";
      WriteFile(Path("fixed"), text);
      EXPECT_EQ(run({"--in-place", "--unique", "fixed"}).status, 0);
      EXPECT_TRUE(ReadFile(Path("fixed")) == m.unique) << "unique";
      if (HasFailure()) return;
    }
  }
}

// Under ru-yo, ё ties with е: --unique keeps все and drops a later всё.
TEST_F(AlphabetRunTest, UnderRuYoYoTiesWithYe) {
  WriteFile(Path("in"), "всё=2\nвсе=1\nвсё=3\nёж\nеж\n");
  Outcome o = Run({"--utf8", "--alphabet=ru-yo", "--unique", "in"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadFile(Path("in.sort")), "\nвсё=2\nёж\n");
  WriteFile(Path("in"), "все\nвсё\n");
  Run({"--utf8", "--alphabet=ru-yo", "--unique", "--in-place", "in"});
  EXPECT_EQ(ReadFile(Path("in")), "все\n");
}

// A tailored file orders, checks and keys as its rules say, in both modes.
TEST_F(AlphabetRunTest, ATailoredFile) {
  WriteFile(Path("my.alphabet"),
            "keysort-alphabet 1\n# Latin x right after б, z as a\n"
            "after б: x X\nsame a: z Z\nignore: -\n");
  const std::string text = "в\nz-b\nx\nб\nab\n--\n";
  // z-b keys as ab, which ties with the later ab; x comes right after б.
  const std::string sorted = "--\nz-b\nab\nб\nx\nв\n";
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "--utf8" : "");
    WriteFile(Path("in"), Encoded(text, utf8));
    Args args = {"--alphabet=./my.alphabet", "--in-place", "in"};
    if (utf8) args.insert(args.begin(), "--utf8");
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(Path("in")), Encoded(sorted, utf8));
    args[args.size() - 2] = "--check";
    EXPECT_EQ(Run(args).status, 0);
  }
}

// In a UTF-8 locale, a line of the default mode is shown with the letters
// the alphabet reads at KOI8-U's bytes, not KOI8-R's box drawing there.
TEST_F(AlphabetRunTest, MessagesShowTheAlphabetsLetters) {
  WriteFile(Path("in"), Encoded("ї\nі\n", false));
  auto utf8_locale = [] { setenv("LC_ALL", "C.UTF-8", 1); };
  EXPECT_EQ(Run({"--alphabet=uk", "--check", "in"}, utf8_locale).err,
            "keysort: in:2: disorder: і\n");
  EXPECT_EQ(Run({"--check", "in"}, utf8_locale).err,
            "keysort: in:2: disorder: \u2555\n");
}

// Mistakes of the option and of the file stop the run before any input is
// opened, status 2, one line each; the last --alphabet counts.
TEST_F(AlphabetRunTest, MistakesStopBeforeAnyInput) {
  std::filesystem::create_directory(Path("folder"));
  WriteFile(Path("bad.alphabet"), "keysort-alphabet 1\nafter г: ab\n");
  WriteFile(Path("huge.alphabet"),
            "keysort-alphabet 1\n" + std::string(2 << 20, '#') + "\n");
  WriteFile(Path("in"), "b\na\n");
  const struct {
    Args args;
    std::string err;
  } cases[] = {
      {{"--alphabet=xx", "in"}, "keysort: unknown alphabet: xx\n"},
      {{"--alphabet=", "in"}, "keysort: unknown alphabet: \n"},
      {{"--alphabet=uk", "--alphabet=xx", "in"},
       "keysort: unknown alphabet: xx\n"},
      {{"--alphabet=./missing", "in"},
       "keysort: cannot read alphabet: ./missing: No such file or "
       "directory\n"},
      {{"--alphabet=./folder", "in"},
       "keysort: cannot read alphabet: ./folder: Is a directory\n"},
      {{"--alphabet=./huge.alphabet", "in"},
       "keysort: cannot read alphabet: ./huge.alphabet: File too large\n"},
      {{"--alphabet=./bad.alphabet", "in"},
       "keysort: invalid alphabet: ./bad.alphabet:2: \"ab\" is more than one "
       "character\n"},
      {{"--alphabet=./bad.alphabet", "--check", "in"},
       "keysort: invalid alphabet: ./bad.alphabet:2: \"ab\" is more than one "
       "character\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(Path("in.sort")));
  }
  // The last one counts.
  EXPECT_EQ(Run({"--alphabet=xx", "--alphabet=uk", "in"}).status, 0);
  if (PermissionsApply()) {
    WriteFile(Path("locked.alphabet"), "keysort-alphabet 1\n");
    std::filesystem::permissions(Path("locked.alphabet"),
                                 std::filesystem::perms::none);
    Outcome o =
        Run({"--alphabet=./locked.alphabet", "in"}, WithoutPermissionOverride);
    EXPECT_EQ(o.err,
              "keysort: cannot read alphabet: ./locked.alphabet: Permission "
              "denied\n");
  }
}

}  // namespace
