// libkeysort: its keys are --keys' own, its order the sort's, on any number
// of threads; and what it says of what it cannot take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "keysort.h"

namespace {

using namespace std::string_literals;

// An order, freed at the end of its scope.
struct Order {
  explicit Order(const char* mode, const char* alphabet = nullptr)
      : order(keysort_order_new(mode, alphabet)) {}
  ~Order() { keysort_order_free(order); }
  keysort_order* order;
};

std::string KeyOf(const keysort_order* order, const std::string& line) {
  const size_t length =
      keysort_key(order, line.data(), line.size(), nullptr, 0);
  std::string key(length, '\0');
  EXPECT_EQ(keysort_key(order, line.data(), line.size(),
                        reinterpret_cast<unsigned char*>(key.data()), length),
            length);
  return key;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// The lines of `text` as the sort takes them: a final line feed ends the
// last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t feed = text.find('\n', at);
    lines.push_back(text.substr(
        at, feed == std::string::npos ? std::string::npos : feed - at));
    if (feed == std::string::npos) break;
    at = feed + 1;
  }
  return lines;
}

// Lines of keys from a small alphabet, so that ties, prefixes, carriage
// returns, 0 bytes, letters the alphabets move or skip, invalid UTF-8 and
// keys past 100 bytes all come up.
std::string RandomText(std::mt19937& rng) {
  static const std::string kPieces[] = {"a",        "B",
                                        "_",        " ",
                                        "=x",       "[y",
                                        "\0"s,      "\r",
                                        "\xC1",     "\xA4",
                                        "'",        "\xD0\xB1",
                                        "\xD1\x97", "\xE2\x80\x99",
                                        "\xFF",     std::string(60, 'q')};
  std::string text;
  for (int lines = rng() % 30; lines > 0; --lines) {
    for (int n = rng() % 6; n > 0; --n) text += kPieces[rng() % 16];
    text += "\n";
  }
  return text;
}

class LibraryTest : public CliTest {
 protected:
  // The texts every agreement is judged on: the fuzz corpus's and random
  // ones.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& entry :
         std::filesystem::directory_iterator(KEYSORT_SORT_CORPUS))
      texts.push_back(ReadFile(entry.path()));
    std::mt19937 rng(45);
    for (int i = 0; i < (Wrapped() ? 3 : 40); ++i)
      texts.push_back(RandomText(rng));
    return texts;
  }

  // Writes the alphabet file "rules.alphabet" and returns its path.
  std::string RulesFile() {
    WriteFile(Path("rules.alphabet"),
              "keysort-alphabet 1\nafter в: a\nignore: '\n");
    return Path("rules.alphabet");
  }
};

TEST_F(LibraryTest, KeysAreThoseOfTheKeysOption) {
  struct {
    const char* mode;
    std::string alphabet;  // empty for the default order
  } orders[] = {{"bytes", ""},    {"utf8", ""},      {"bytes", "uk"},
                {"utf8", "uk"},   {"utf8", "ru-yo"}, {"bytes", "be"},
                {"utf8", "file"}, {"bytes", "file"}};
  const std::vector<std::string> texts = Texts();
  for (const auto& o : orders) {
    const std::string alphabet =
        o.alphabet == "file" ? RulesFile() : o.alphabet;
    SCOPED_TRACE(std::string(o.mode) + " " + alphabet);
    Order order(o.mode, alphabet.empty() ? nullptr : alphabet.c_str());
    ASSERT_NE(order.order, nullptr) << keysort_error();
    const bool utf8 = strcmp(o.mode, "utf8") == 0;
    for (size_t t = 0; t < texts.size() && !HasFailure(); ++t) {
      SCOPED_TRACE("text " + std::to_string(t));
      std::string text = texts[t];
      // --keys drops a byte-order mark at the stream's start, which is
      // the file's; the library keys every line as its bytes are.
      if (utf8 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
      WriteFile(Path("in"), text);
      std::vector<std::string> args = {"--keys", "in"};
      if (utf8) args.insert(args.begin(), "--utf8");
      if (!alphabet.empty())
        args.insert(args.begin(), "--alphabet=" + alphabet);
      const Outcome keyed = Run(args);
      ASSERT_EQ(keyed.status, 0) << keyed.err;
      const std::vector<std::string> lines = Lines(text);
      const std::vector<std::string> keyed_lines = Lines(keyed.out);
      ASSERT_EQ(keyed_lines.size(), lines.size());
      for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(Hex(KeyOf(order.order, lines[i])),
                  keyed_lines[i].substr(0, keyed_lines[i].find('\t')))
            << "line " << i + 1;
    }
  }
}

TEST_F(LibraryTest, CompareAndKeysBothGiveTheOrderOfSortedKeys) {
  std::mt19937 rng(46);
  for (const char* mode : {"bytes", "utf8"}) {
    Order order(mode);
    for (int t = 0; t < (Wrapped() ? 2 : 20) && !HasFailure(); ++t) {
      SCOPED_TRACE(std::string(mode) + ", text " + std::to_string(t));
      const std::string text = RandomText(rng);
      WriteFile(Path("in"), text);
      const std::string command = "cd '" + dir_.string() + "' && " +
                                  KEYSORT_BIN + " --keys" +
                                  (strcmp(mode, "utf8") == 0 ? " --utf8" : "") +
                                  " in | LC_ALL=C sort | cut -f3- > expected";
      ASSERT_EQ(std::system(command.c_str()), 0);
      std::string expected = ReadFile(Path("expected"));
      std::vector<std::string> lines = Lines(text);
      for (std::string& line : lines)  // --keys shows them without
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
      std::vector<std::string> by_compare = lines, by_key = lines;
      std::stable_sort(by_compare.begin(), by_compare.end(),
                       [&](const std::string& a, const std::string& b) {
                         return keysort_compare(order.order, a.data(), a.size(),
                                                b.data(), b.size()) < 0;
                       });
      std::stable_sort(by_key.begin(), by_key.end(),
                       [&](const std::string& a, const std::string& b) {
                         return KeyOf(order.order, a) < KeyOf(order.order, b);
                       });
      std::string compared, keyed;
      for (const auto& line : by_compare) compared += line + "\n";
      for (const auto& line : by_key) keyed += line + "\n";
      EXPECT_EQ(compared, expected);
      EXPECT_EQ(keyed, expected);
    }
  }
}

TEST_F(LibraryTest, HardLinesAndShortRoom) {
  Order bytes("bytes"), utf8("utf8");
  // No line at all is the empty key, as an empty line is.
  EXPECT_EQ(keysort_key(bytes.order, nullptr, 0, nullptr, 0), 0u);
  EXPECT_EQ(keysort_compare(bytes.order, nullptr, 0, "", 0), 0);
  EXPECT_LT(keysort_compare(bytes.order, nullptr, 0, "a", 1), 0);
  // A line longer than any buffer keys as its first 100 bytes do; a
  // carriage return anywhere in the key is skipped.
  const std::string long_line(1 << 20, 'z');
  EXPECT_EQ(KeyOf(bytes.order, long_line),
            KeyOf(bytes.order, long_line.substr(0, 100)));
  EXPECT_EQ(KeyOf(bytes.order, long_line).size(), 100u);
  EXPECT_EQ(KeyOf(bytes.order, "a\rb\r=x"), KeyOf(bytes.order, "ab"));
  // The key ends at "=", "[" or a line feed; capitals weigh as small
  // letters.
  EXPECT_EQ(keysort_compare(bytes.order, "Ab=1", 4, "ab[2]", 5), 0);
  EXPECT_EQ(keysort_compare(bytes.order, "ab\nzz", 5, "ab", 2), 0);
  EXPECT_LT(keysort_compare(bytes.order, "a", 1, "ab", 2), 0);
  // A leading U+FEFF is a character in utf8; 0 bytes and invalid UTF-8
  // are keyed, not refused.
  EXPECT_NE(KeyOf(utf8.order,
                  "\xEF\xBB\xBF"
                  "a"),
            KeyOf(utf8.order, "a"));
  EXPECT_GT(keysort_compare(utf8.order, "\xFF", 1, "\xD1\x8F", 2), 0);
  EXPECT_EQ(KeyOf(bytes.order, "a\0b"s).size(), 3u);
  // The key is written only where it fits: not one byte short, whole at
  // its length.
  const std::string line = "headword=x";
  const size_t length =
      keysort_key(bytes.order, line.data(), line.size(), nullptr, 0);
  ASSERT_EQ(length, 8u);
  std::vector<unsigned char> out(16, 0xAA);
  EXPECT_EQ(keysort_key(bytes.order, line.data(), line.size(), out.data(),
                        length - 1),
            length);
  EXPECT_EQ(out, std::vector<unsigned char>(16, 0xAA));
  EXPECT_EQ(
      keysort_key(bytes.order, line.data(), line.size(), out.data(), length),
      length);
  EXPECT_EQ(std::string(out.begin(), out.begin() + length),
            KeyOf(bytes.order, line));
  EXPECT_EQ(out[length], 0xAA);
}

// The most bytes a rules file may hold, as the manual gives it.
constexpr size_t kMaxAlphabetFile = 1 << 20;

TEST_F(LibraryTest, WhatItCannotTakeItSays) {
  WriteFile(Path("bad.alphabet"), "keysort-alphabet 1\nafter x\n");
  const std::string missing = Path("missing.alphabet");
  struct {
    const char* mode;
    std::string alphabet;
    std::string error;
  } cases[] = {
      {"words", "", "unknown mode: words (bytes or utf8)"},
      {nullptr, "", "unknown mode: (null) (bytes or utf8)"},
      {"utf8", "klingon",
       "unknown alphabet: klingon (ru, ru-yo, uk, be, or a file's path)"},
      {"bytes", missing,
       "cannot read alphabet: " + missing + ": No such file or directory"},
      // Read as the tool reads them: within its limit, a folder named so.
      {"bytes", "/dev/zero", "cannot read alphabet: /dev/zero: File too large"},
      {"bytes", Path(""),
       "cannot read alphabet: " + Path("") + ": Is a directory"},
      {"bytes", Path("over.alphabet"),
       "cannot read alphabet: " + Path("over.alphabet") + ": File too large"},
  };
  // Rules of the most bytes a file may hold, and of one more.
  const std::string header = "keysort-alphabet 1\nafter x: y\n";
  std::string rules = header + "#" +
                      std::string(kMaxAlphabetFile - header.size() - 2, 'x') +
                      "\n";
  WriteFile(Path("most.alphabet"), rules);
  WriteFile(Path("over.alphabet"), rules + "\n");
  const Order most("bytes", Path("most.alphabet").c_str());
  EXPECT_NE(most.order, nullptr) << keysort_error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(keysort_order_new(
                  c.mode, c.alphabet.empty() ? nullptr : c.alphabet.c_str()),
              nullptr);
    EXPECT_EQ(keysort_error(), c.error);
  }
  EXPECT_EQ(keysort_order_new("utf8", Path("bad.alphabet").c_str()), nullptr);
  EXPECT_EQ(std::string(keysort_error())
                .rfind("invalid alphabet: " + Path("bad.alphabet") + ":2: ", 0),
            0u)
      << keysort_error();
  EXPECT_EQ(std::string(keysort_version()), KEYSORT_VERSION);
  keysort_order_free(nullptr);
}

TEST_F(LibraryTest, OneOrderOnManyThreadsGivesOneThreadsKeys) {
  Order order("utf8", "uk");
  std::mt19937 rng(47);
  std::vector<std::string> lines;
  for (int t = 0; t < 20; ++t)
    for (const std::string& line : Lines(RandomText(rng)))
      lines.push_back(line);
  std::vector<std::string> alone;
  for (const auto& line : lines) alone.push_back(KeyOf(order.order, line));
  // Each thread keys every line, starting at its own place, and compares
  // them with its neighbours'.
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> keys(kThreads);
  std::vector<int> orderings(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      keys[t].resize(lines.size());
      for (size_t n = 0; n < lines.size(); ++n) {
        const size_t i = (n + t * 37) % lines.size();
        keys[t][i] = KeyOf(order.order, lines[i]);
        const size_t j = (i + 1) % lines.size();
        orderings[t] +=
            keysort_compare(order.order, lines[i].data(), lines[i].size(),
                            lines[j].data(), lines[j].size()) < 0;
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(keys[t] == alone) << "thread " << t;
    EXPECT_EQ(orderings[t], orderings[0]);
  }
}

}  // namespace
