// --check, the options around the path, and messages that stay one plain
// line whatever the file names and lines hold.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "model_sort.h"
#include "model_utf8.h"

// The tests speak the tool's own names.
using namespace keysort;

namespace {

using namespace std::string_literals;

class CheckTest : public CliTest {
 protected:
  // How many random texts a table adds, and in which modes, and on which
  // crews: fewer under a wrapper, where every run is slow.
  static int RandomTexts(int count) { return Wrapped() ? 2 : count; }
  static std::vector<bool> Modes() {
    if (Wrapped()) return {false};
    return {false, true};
  }
  static std::vector<const char*> Crews() {
    if (Wrapped()) return {"--parallel=2"};
    return {"--parallel=1", "--parallel=2", "--parallel=7"};
  }
};

TEST_F(CheckTest, ReportsTheFirstLineOutOfOrder) {
  const std::string long_line(1 << 20, 'a');
  struct {
    const char* name;
    std::string in;
    int status;
    std::string err;
  } cases[] = {
      {"empty", "", 0, ""},
      {"sorted, final line feed", "\na\nb\n", 0, ""},
      {"no final line feed", "a\nb", 0, ""},
      {"CRLF", "a\r\nb\r\n", 0, ""},
      {"ties in any case order", "B=2\nb=1\nB [x]", 0, ""},
      {"Latin disorder", "apple\nZebra\nbanana\n", 1,
       "keysort: in:3: disorder: banana\n"},
      {"a key before its longer form", "ab=1\na=2\n", 1,
       "keysort: in:2: disorder: a=2\n"},
      {"Cyrillic disorder", "\xD1\n\xC1\n", 1,
       "keysort: in:2: disorder: \xC1\n"},
      {"yeru after soft sign", "\xD9\n\xD8", 1,
       "keysort: in:2: disorder: \xD8\n"},
      {"an empty line after a key", "a\n\nb\n", 1,
       "keysort: in:2: disorder: \n"},
      {"line shown escaped", "b\na\tz\0\x1B"s, 1,
       "keysort: in:2: disorder: a\\tz\\x00\\x1B\n"},
      {"long line cut", "b\n" + long_line, 1,
       "keysort: in:2: disorder: " + std::string(200, 'a') + "...\n"},
  };
  for (const auto& c : cases) {
    WriteFile(Path("in"), c.in);
    // A crew of any size finds the same line.
    for (const char* threads :
         {"--parallel=1", "--parallel=3", "--parallel=64"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + threads);
      Outcome o = Run({threads, "--check", "in"});
      EXPECT_EQ(o.status, c.status);
      EXPECT_EQ(o.err, c.err);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(Entries(), std::vector<std::string>{"in"});
    }
  }
}

// A disorder line is cut at 200 bytes; under --utf8 before a character that
// would not fit whole.
TEST_F(CheckTest, AUtf8LineIsCutBetweenCharacters) {
  const std::string ya = "\xD1\x8F", grin = "\U0001F600";
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string line, shown, note = "";
  } cases[] = {
      {"two-byte character across byte 200",
       {"--check", "--utf8", "in"},
       std::string(199, 'a') + ya + "z",
       std::string(199, 'a')},
      {"four-byte character across byte 200",
       {"--check", "--utf8", "in"},
       std::string(198, 'a') + grin + "z",
       std::string(198, 'a')},
      {"character ending at byte 200",
       {"--check", "--utf8", "in"},
       std::string(198, 'a') + ya + "z",
       std::string(198, 'a') + ya},
      {"bytes in the default mode",
       {"--check", "in"},
       std::string(199, 'a') + ya + "z",
       std::string(199, 'a') + "\xD1",
       "keysort: note: in looks like UTF-8; --utf8 sorts it by letters\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), "b\n" + c.line);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.note + "keysort: in:2: disorder: " + c.shown + "...\n");
  }
}

TEST_F(CheckTest, KeysortsOwnOutputIsInOrder) {
  WriteFile(Path("in"), "beta=2\nALPHA=3\nalpha [x]\n_note=x\nalpha=1\n[s]\n");
  ASSERT_EQ(Run({"in"}).status, 0);
  Outcome o = Run({"--check", "in.sort"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
}

TEST_F(CheckTest, ReadsStandardInputAndNamesIt) {
  Outcome o = Run({"--check", "-"}, [] { StdinFromPipe("b\na\n"); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "keysort: standard input:2: disorder: a\n");
  EXPECT_EQ(o.out, "");
}

TEST_F(CheckTest, FailuresAreStatus2) {
  Outcome o = Run({"--check", "missing"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "keysort: cannot open input: missing: No such file or directory\n");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(CheckTest, OptionsStandAnywhere) {
  struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } missing[] = {
      {{"--check"}, 2, "keysort: missing path after --check\n"},
      {{"--utf8", "--check"}, 2, "keysort: missing path after --check\n"},
      {{"--check", "--"}, 2, "keysort: missing path after --\n"},
  };
  for (const auto& c : missing) {
    SCOPED_TRACE(c.args[0] + " ... " + c.args.back());
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_TRUE(Entries().empty());
  }

  WriteFile(Path("in"), "b\na");
  EXPECT_EQ(Run({"--utf8", "--check", "in"}).status, 1);
  EXPECT_EQ(Run({"--check", "--utf8", "--", "in"}).status, 1);

  // After the path, an option is an option; after "--", a name.
  Outcome after = Run({"in", "--check"});
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.err, "keysort: in:2: disorder: a\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"in"});
  WriteFile(Path("--check"), "d\nc");
  EXPECT_EQ(Run({"--", "--check"}).status, 0);
  EXPECT_EQ(ReadFile(Path("--check.sort")), "c\nd\n");
}

// Each line's place in the stable sort's order, by the model.
std::vector<size_t> ModelRanks(const std::vector<std::string>& lines,
                               bool utf8) {
  const std::vector<size_t> order =
      utf8 ? OrderByKey(ModelKeysUtf8(lines)) : OrderByKey(ModelKeys(lines));
  std::vector<size_t> rank(lines.size());
  for (size_t p = 0; p < order.size(); ++p) rank[order[p]] = p;
  return rank;
}

// The length of a longest run of lines in order, the simple way.
size_t LongestInOrder(const std::vector<size_t>& rank) {
  std::vector<size_t> longest(rank.size(), 1);
  size_t best = 0;
  for (size_t i = 0; i < rank.size(); ++i) {
    for (size_t j = 0; j < i; ++j)
      if (rank[j] < rank[i]) longest[i] = std::max(longest[i], longest[j] + 1);
    best = std::max(best, longest[i]);
  }
  return best;
}

// A few lines of keys from a small alphabet, so that ties, prefixes, empty
// keys, 0 bytes and CR LF come up often.
std::string SmallText(std::mt19937& rng, bool utf8) {
  static const std::string kPieces[] = {"a",  "B",  "b",   "_", " ",
                                        "=x", "[y", "\0"s, "\r"};
  const std::string cyrillic = utf8 ? "\xD0\xB1" : "\xC2";
  std::string text;
  for (int lines = rng() % 12; lines > 0; --lines) {
    for (int n = rng() % 4; n > 0; --n)
      text += rng() % 8 ? kPieces[rng() % 9] : cyrillic;
    text += rng() % 3 ? "\n" : "\r\n";
  }
  return text;
}

// The line numbers of a file of `lines` lines once the lines `deleted` are
// deleted and then each finding's line, in turn, is moved right after the
// line it names, or to the top for 0.
std::vector<long> ApplyReport(
    size_t lines, const std::vector<std::pair<long, long>>& findings,
    const std::vector<long>& deleted = {}) {
  std::vector<long> file;
  for (size_t i = 0; i < lines; ++i)
    if (std::find(deleted.begin(), deleted.end(), i + 1) == deleted.end())
      file.push_back(static_cast<long>(i) + 1);
  for (const auto& [line, after] : findings) {
    file.erase(std::find(file.begin(), file.end(), line));
    auto at = after == 0 ? file.begin()
                         : std::find(file.begin(), file.end(), after) + 1;
    file.insert(at, line);
  }
  return file;
}

// The line numbers, from 1, in the order of their ranks.
std::vector<long> ModelOrder(const std::vector<size_t>& rank) {
  std::vector<long> order(rank.size());
  for (size_t i = 0; i < rank.size(); ++i)
    order[rank[i]] = static_cast<long>(i) + 1;
  return order;
}

class CheckAllTest : public CheckTest {
 protected:
  // Checks `text` with --check=all on 1, 2 and 7 threads against the model.
  void ExpectTheFewestMisplaced(const std::string& text, bool utf8) {
    const std::vector<std::string> lines = ModelCheckedLines(text, utf8);
    const std::vector<size_t> rank = ModelRanks(lines, utf8);
    WriteFile(Path("in"), text);
    std::vector<std::string> mode =
        utf8 ? std::vector<std::string>{"--utf8"} : std::vector<std::string>{};
    std::string first_report;
    for (const char* threads : Crews()) {
      std::vector<std::string> args = mode;
      args.insert(args.end(), {threads, "--check=all", "in"});
      Outcome o = Run(args);
      if (first_report.empty()) first_report = o.err;
      EXPECT_EQ(o.err, first_report) << threads;
    }
    const bool in_order = std::is_sorted(rank.begin(), rank.end());
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"--check=all", "in"});
    Outcome o = Run(args);
    EXPECT_EQ(o.status, in_order ? 0 : 1);
    // The named lines, in the order of their places in the sorted file, and
    // where each belongs.
    static const std::regex kMisplaced(
        "keysort: in:([0-9]+): misplaced: .*\\((belongs first|belongs after "
        "line ([0-9]+))\\)");
    std::vector<bool> moves(lines.size());
    std::vector<std::pair<long, long>> findings;  // line, and line it follows
    std::istringstream report(o.err);
    std::string summary;
    for (std::string line; std::getline(report, line);) {
      if (line.rfind("keysort: note:", 0) == 0) continue;
      std::smatch m;
      if (!std::regex_match(line, m, kMisplaced)) {
        summary = line;
        continue;
      }
      const long n = std::stol(m[1]);
      ASSERT_LE(n, static_cast<long>(lines.size()));
      ASSERT_FALSE(moves[n - 1]) << "named twice: " << line;
      moves[n - 1] = true;
      findings.push_back({n, m[3].matched ? std::stol(m[3]) : 0});
    }
    const size_t moved = std::count(moves.begin(), moves.end(), true);
    EXPECT_EQ(moved, lines.size() - LongestInOrder(rank));
    if (!in_order) {
      EXPECT_EQ(summary, "keysort: in: " + std::to_string(moved) + " of " +
                             std::to_string(lines.size()) +
                             " lines out of place");
    }
    // Each belongs after a line that stays or the one named just before it,
    // and whoever moves each named line, in turn, right after its line gets
    // the sorted file.
    for (size_t k = 0; k < findings.size(); ++k) {
      const long after = findings[k].second;
      EXPECT_TRUE(after == 0 || !moves[after - 1] ||
                  (k > 0 && findings[k - 1].first == after))
          << "line " << findings[k].first << " after " << after;
    }
    EXPECT_EQ(ApplyReport(lines.size(), findings), ModelOrder(rank));
    // Without the named lines, the file is in order.
    std::string kept =
        utf8 && text.rfind("\xEF\xBB\xBF", 0) == 0 ? "\xEF\xBB\xBF" : "";
    for (size_t i = 0; i < lines.size(); ++i)
      if (!moves[i]) kept += lines[i] + "\n";
    WriteFile(Path("kept"), kept);
    args.back() = "kept";
    args[args.size() - 2] = "--check=quiet";
    EXPECT_EQ(Run(args).status, 0) << "the lines left are out of order";
  }
};

TEST_F(CheckAllTest, NamesTheFewestLinesAndWhereTheyBelong) {
  std::string reversed, equal, long_keys;
  for (int i = 40; i > 0; --i)
    reversed += "k" + std::to_string(1000 + i) + "\n";
  for (int i = 0; i < 20; ++i) equal += "same=" + std::to_string(i) + "\n";
  for (int i = 0; i < 10; ++i)
    long_keys += std::string(100, 'k') + std::to_string(9 - i) + "\n";
  const std::string cases[] = {"apple\nzoo\nbanana\ncherry\ndate\n",
                               "a\nb\nc\nd\nz\ny\nx\n",  // appended at the end
                               reversed,
                               equal,
                               long_keys,
                               "",
                               "only",
                               "b\r\na\r\n",
                               "ab\0\nab\na\n"s,
                               "\xEF\xBB\xBF"
                               "b\na\n"};
  for (bool utf8 : Modes()) {
    if (utf8 && !HaveKoi8Iconv()) continue;
    for (const std::string& text : cases) {
      SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)) +
                   (utf8 ? " --utf8" : ""));
      ExpectTheFewestMisplaced(text, utf8);
    }
    std::mt19937 rng(26);
    for (int i = 0; i < RandomTexts(40); ++i) {
      const std::string text = SmallText(rng, utf8);
      SCOPED_TRACE(testing::PrintToString(text) + (utf8 ? " --utf8" : ""));
      ExpectTheFewestMisplaced(text, utf8);
      if (HasFailure()) return;
    }
  }
}

// The largest text whose lines start at 32-bit offsets, lines in order but
// three moved to its end: the three are named, within the memory of the
// text and its tables.
TEST_F(CheckAllTest, TheLargestNarrowTextIsCheckedWithinBounds) {
#if defined(KEYSORT_SANITIZED) || !defined(NDEBUG)
  GTEST_SKIP() << "a 2 GiB input is for the release build";
#endif
  if (Wrapped()) GTEST_SKIP() << "a 2 GiB input is too slow under the wrapper";
  constexpr long kLargest = INT32_MAX - 1;  // bytes
  constexpr int kLine = 1024;
  const long lines = kLargest / kLine;
  {
    std::ofstream out(Path("in"), std::ios::binary);
    std::string line(kLine, 'x');
    line.back() = '\n';
    std::string moved;
    for (long i = 0; i < lines; ++i) {
      snprintf(line.data(), 12, "k%010ld", i);
      line[11] = '=';
      if (i == 10 || i == lines / 2 || i == lines - 10)
        moved += line;
      else
        out.write(line.data(), line.size());
    }
    out << moved << std::string(kLargest - lines * kLine, 'z');
  }
  ASSERT_EQ(std::filesystem::file_size(Path("in")),
            static_cast<uintmax_t>(kLargest));
  Child child = Start({"--check=all", "in"});
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(child.pid, &status, 0, &usage), child.pid);
  const std::string err = ReadFile(child.err);
  std::filesystem::remove(Path("in"));
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  // The moved lines stand last, in the order they were moved.
  const long moved[] = {10, lines / 2, lines - 10};
  for (int k = 0; k < 3; ++k) {
    char named[80];
    snprintf(named, sizeof named,
             "keysort: in:%ld: misplaced: k%010ld=", lines - 2 + k, moved[k]);
    EXPECT_NE(err.find(named), std::string::npos) << named;
  }
  EXPECT_NE(err.find("keysort: in: 3 of " + std::to_string(lines + 1) +
                     " lines out of place\n"),
            std::string::npos)
      << err;
  // The text, 40 bytes a line and 64 MiB.
  const long peak = usage.ru_maxrss * 1024L;
  EXPECT_LE(peak, kLargest + 40 * (lines + 1) + (64L << 20));
}

// Standard input too, and a reversed file names every line but one.
TEST_F(CheckAllTest, StandardInputAndAReversedFile) {
  Outcome o = Run({"--check=all", "-"}, [] { StdinFromPipe("c\nb\na\n"); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "keysort: standard input:2: misplaced: b (belongs after line 3)\n"
            "keysort: standard input:1: misplaced: c (belongs after line 2)\n"
            "keysort: standard input: 2 of 3 lines out of place\n");
}

// A report applies as written: `bq` must move before `z`, which then
// follows it.
TEST_F(CheckAllTest, AReportAppliesInTheOrderItGives) {
  WriteFile(Path("in"), "a\nb\nz\nbq\nbb\n");
  Outcome o = Run({"--check=all", "in"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "keysort: in:4: misplaced: bq (belongs after line 5)\n"
            "keysort: in:3: misplaced: z (belongs after line 4)\n"
            "keysort: in: 2 of 5 lines out of place\n");
}

// What the sort with --unique writes for `lines`: of each non-empty key
// (as the order weighs it) only its first line; and in `first_of`, for each
// line, the first line with its key where that is another, else -1.
template <typename Keyed>
std::string ModelUnique(const std::vector<std::string>& lines, Keyed keyed,
                        std::vector<long>* first_of) {
  first_of->assign(lines.size(), -1);
  auto empty = [&](size_t i) {
    return keyed[i].first == decltype(keyed[i].first){};
  };
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t j = 0; j < i && !empty(i); ++j)
      if (keyed[j].first == keyed[i].first) {
        (*first_of)[i] = static_cast<long>(j);
        break;
      }
  std::string out;
  for (size_t i : OrderByKey(keyed))
    if ((*first_of)[i] < 0) out += lines[i] + "\n";
  return out;
}

class UniqueTest : public CheckTest {
 protected:
  void ExpectOneLineAKey(const std::string& text, bool utf8) {
    std::vector<std::string> mode =
        utf8 ? std::vector<std::string>{"--utf8"} : std::vector<std::string>{};
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), mode.begin(), mode.end());
      return Run(args);
    };
    // Into PATH.sort, where a final line feed starts an empty line.
    const std::vector<std::string> lines = ModelLines(text);
    std::vector<long> first_of;
    const std::string sorted =
        utf8 ? ModelUnique(lines, ModelKeysUtf8(lines), &first_of)
             : ModelUnique(lines, ModelKeys(lines), &first_of);
    WriteFile(Path("in"), text);
    EXPECT_EQ(run({"--unique", "in"}).status, 0);
    EXPECT_EQ(ReadFile(Path("in.sort")), sorted);
    // Sorted again, the same lines and the empty one that the final line
    // feed starts.
    const std::vector<std::string> again = ModelLines(sorted);
    std::vector<long> unused;
    EXPECT_EQ(run({"--unique", "in.sort"}).status, 0);
    EXPECT_EQ(ReadFile(Path("in.sort.sort")),
              utf8 ? ModelUnique(again, ModelKeysUtf8(again), &unused)
                   : ModelUnique(again, ModelKeys(again), &unused));
    // In place, and checked, where a final line feed ends the last line.
    const std::vector<std::string> read = ModelCheckedLines(text, utf8);
    const std::string in_place =
        utf8 ? ModelUnique(read, ModelKeysUtf8(read), &first_of)
             : ModelUnique(read, ModelKeys(read), &first_of);
    std::string expected_err;
    for (size_t i = 0; i < read.size(); ++i)
      if (first_of[i] >= 0)
        expected_err +=
            "keysort: in:" + std::to_string(i + 1) + ": duplicate key: ";
    Outcome all = run({"--check=all", "--unique", "in"});
    std::string named;
    std::istringstream report(all.err);
    for (std::string line; std::getline(report, line);) {
      size_t at = line.find(": duplicate key: ");
      if (at == std::string::npos) continue;
      named += line.substr(0, at) + ": duplicate key: ";
      const std::string n = line.substr(line.find(':', 9) + 1);
      const long number = std::stol(n);
      EXPECT_NE(line.find("(same as line " +
                          std::to_string(first_of[number - 1] + 1) + ")"),
                std::string::npos)
          << line;
    }
    EXPECT_EQ(named, expected_err);
    // The report applies as written: the duplicates deleted, then each
    // misplaced line moved in turn, gives the lines of the sort.
    static const std::regex kFinding(
        "keysort: in:([0-9]+): (duplicate key|misplaced): .*\\((same as line "
        "[0-9]+|belongs first|belongs after line ([0-9]+))\\)");
    std::vector<long> deleted;
    std::vector<std::pair<long, long>> moves;
    std::istringstream findings(all.err);
    for (std::string line; std::getline(findings, line);) {
      std::smatch m;
      if (!std::regex_match(line, m, kFinding)) continue;
      if (m[2] == "duplicate key") {
        EXPECT_TRUE(moves.empty()) << "a duplicate after a move: " << line;
        deleted.push_back(std::stol(m[1]));
      } else {
        moves.push_back({std::stol(m[1]), m[4].matched ? std::stol(m[4]) : 0});
      }
    }
    std::vector<long> unique_order;
    for (size_t i :
         utf8 ? OrderByKey(ModelKeysUtf8(read)) : OrderByKey(ModelKeys(read)))
      if (first_of[i] < 0) unique_order.push_back(static_cast<long>(i) + 1);
    EXPECT_EQ(ApplyReport(read.size(), moves, deleted), unique_order);
    WriteFile(Path("fixed"), text);
    // In order, and with no key twice, where its sort leaves every line.
    std::string read_back;
    for (const std::string& line : read) read_back += line + "\n";
    const bool in_order = in_place == read_back;
    EXPECT_EQ(run({"--check=quiet", "--unique", "fixed"}).status,
              in_order ? 0 : 1);
    EXPECT_EQ(run({"--in-place", "--unique", "fixed"}).status, 0);
    EXPECT_EQ(ReadFile(Path("fixed")), ModelInPlace(text, in_order, in_place));
    EXPECT_EQ(run({"--check", "--unique", "fixed"}).status, 0);
    // Sorted in place again, the same bytes.
    const std::string fixed = ReadFile(Path("fixed"));
    EXPECT_EQ(run({"--in-place", "--unique", "fixed"}).status, 0);
    EXPECT_EQ(ReadFile(Path("fixed")), fixed);
  }
};

TEST_F(UniqueTest, KeepsTheFirstLineOfEachKey) {
  const std::string cases[] = {
      "bank=2\nZebra\nbank=1\nzebra=x\nbank [b]\n",
      "\n\n[s]\n[t]\n=x\n=y\n",  // empty keys all stay
      std::string(100, 'k') + "1\n" + std::string(100, 'k') + "2\n",
      "ab\0\nab\nab\0\0\n"s,
      "\0\n\0\n"s,
      "one",
      ""};
  for (bool utf8 : Modes()) {
    if (utf8 && !HaveKoi8Iconv()) continue;
    for (const std::string& text : cases) {
      SCOPED_TRACE(testing::PrintToString(text.substr(0, 30)));
      ExpectOneLineAKey(text, utf8);
    }
    std::mt19937 rng(27);
    for (int i = 0; i < RandomTexts(30) && !HasFailure(); ++i) {
      const std::string text = SmallText(rng, utf8);
      SCOPED_TRACE(testing::PrintToString(text) + (utf8 ? " --utf8" : ""));
      ExpectOneLineAKey(text, utf8);
    }
  }
}

// Plain --check --unique names the first faulty line of either kind.
TEST_F(UniqueTest, TheFirstFaultOfEitherKind) {
  const struct {
    std::string text, err;
  } cases[] = {
      {"a\nbank=1\nBank=2\nc\n",
       "keysort: in:3: duplicate key: Bank=2 (same as line 2)\n"},
      {"a\nb\nb\nb\na\n", "keysort: in:3: duplicate key: b (same as line 2)\n"},
      {"b\na\na\n", "keysort: in:2: disorder: a\n"},
      {"a\n\n\nb\n", "keysort: in:2: disorder: \n"},
      {"\n\n[x]\na\nb\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(Path("in"), c.text);
    for (const char* threads : {"--parallel=1", "--parallel=3"}) {
      Outcome o = Run({threads, "--check", "--unique", "in"});
      EXPECT_EQ(o.status, c.err.empty() ? 0 : 1);
      EXPECT_EQ(o.err, c.err);
    }
  }
}

// The sort and the sort in place with --unique say how many lines went,
// and nothing where none did.
TEST_F(UniqueTest, TheDroppedLinesAreCounted) {
  const std::string dropped =
      "keysort: note: in: 2 lines dropped with a duplicate key\n";
  const struct {
    std::vector<std::string> args;
    std::string text, err;
  } cases[] = {
      {{"--unique", "in"}, "b\na\nB\nb=2\n\n\n", dropped},
      {{"--in-place", "--unique", "in"}, "b\na\nB\nb=2\n", dropped},
      {{"--unique", "--utf8", "in"}, "b\na\nB\nb=2\n", dropped},
      {{"--unique", "in"}, "b\na\n\n\n", ""},
      {{"--in-place", "--unique", "in"}, "a\nb\n", ""},
      {{"--unique", "-"},
       "b\na\nB\nb=2\n",
       "keysort: note: standard input: 2 lines dropped with a duplicate "
       "key\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    WriteFile(Path("in"), c.text);
    Outcome o = Run(c.args, [&] { StdinFrom(Path("in")); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, c.err);
  }
}

// With --unique, --check=all names each duplicate once, first, and judges
// the order on the lines that stay: no line belongs after one it deletes.
TEST_F(UniqueTest, EveryFindingOnceTheDuplicatesFirst) {
  const struct {
    std::string text, err;
  } cases[] = {
      {"a\nb\na\n",
       "keysort: in:3: duplicate key: a (same as line 1)\n"
       "keysort: in: 0 of 3 lines out of place, 1 duplicate keys\n"},
      {"b\na\nb\n",
       "keysort: in:3: duplicate key: b (same as line 1)\n"
       "keysort: in:1: misplaced: b (belongs after line 2)\n"
       "keysort: in: 1 of 3 lines out of place, 1 duplicate keys\n"},
      {"c\na\nc\nb\n",
       "keysort: in:3: duplicate key: c (same as line 1)\n"
       "keysort: in:1: misplaced: c (belongs after line 4)\n"
       "keysort: in: 1 of 4 lines out of place, 1 duplicate keys\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(Path("in"), c.text);
    for (const char* threads : {"--parallel=1", "--parallel=3"}) {
      Outcome o = Run({threads, "--check=all", "--unique", "in"});
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, c.err);
    }
  }
}

// A KOI8-R line is shown in UTF-8 where the locale's character set is
// UTF-8, and as its own bytes elsewhere; a UTF-8 line and a path as they
// are; the cut counts the text's own bytes; control bytes stay escaped.
TEST_F(CheckTest, LinesInTheLocalesCharacterSet) {
  const std::string a_utf8 = "\xD0\xB0", b_utf8 = "\xD0\xB1";  // а б
  const std::string long_line(250, '\xC1');
  std::string long_shown;
  for (int i = 0; i < 200; ++i) long_shown += a_utf8;
  const struct {
    const char* name;
    const char* locale;
    std::vector<std::string> args;
    std::string text, err;
  } cases[] = {
      {"KOI8-R, UTF-8 locale",
       "C.UTF-8",
       {"--check"},
       "\xC2\n\xC1\t\n",
       "keysort: in:2: disorder: " + a_utf8 + "\\t\n"},
      {"KOI8-R, C locale",
       "C",
       {"--check"},
       "\xC2\n\xC1\t\n",
       "keysort: in:2: disorder: \xC1\\t\n"},
      // The locale is judged by its name, installed or not.
      {"a locale named utf8 in lower case, with a modifier",
       "xx_NONE.utf8@modifier",
       {"--check"},
       "\xC2\n\xC1\n",
       "keysort: in:2: disorder: " + a_utf8 + "\n"},
      {"a locale of another character set",
       "ru_RU.KOI8-R",
       {"--check"},
       "\xC2\n\xC1\n",
       "keysort: in:2: disorder: \xC1\n"},
      {"a locale named UTF-8 only after its modifier",
       "ru_RU@UTF-8",
       {"--check"},
       "\xC2\n\xC1\n",
       "keysort: in:2: disorder: \xC1\n"},
      {"UTF-8 with --utf8",
       "C.UTF-8",
       {"--utf8", "--check"},
       b_utf8 + "\n" + a_utf8 + "\n",
       "keysort: in:2: disorder: " + a_utf8 + "\n"},
      {"a long line cut by its own bytes",
       "C.UTF-8",
       {"--check"},
       "\xC2\n" + long_line + "\n",
       "keysort: in:2: disorder: " + long_shown + "...\n"},
      {"every finding",
       "C.UTF-8",
       {"--check=all", "--unique"},
       "\xC2\n\xC1\n\xE2\n",
       "keysort: in:3: duplicate key: \xD0\x91 (same as line 1)\n"
       "keysort: in:1: misplaced: " +
           b_utf8 + " (belongs after line 2)\n" +
           "keysort: in: 1 of 3 lines out of place, 1 duplicate keys\n"},
      {"C1 bytes of no character",
       "C",
       {"--check"},
       "b\na\x9B"
       "2J\x85\xC1\n",
       "keysort: in:2: disorder: a\\x9B2J\\x85\xC1\n"},
      {"C1 bytes of no character with --utf8",
       "C.UTF-8",
       {"--utf8", "--check"},
       "b\na\x9B"
       "2J\xD0\x9B\xC2\x9B\xE2\x9B\xFF\n",
       "keysort: note: in is not UTF-8; without --utf8 it sorts as KOI8-R\n"
       "keysort: in:2: disorder: a\\x9B2J\xD0\x9B\\xC2\\x9B\xE2\\x9B\xFF\n"},
      {"escapes between runs of plain bytes longer and shorter than 16",
       "C.UTF-8",
       {"--check=all"},
       "\xC2 abcdefghijklmnopqrstuvwxyz0123456789\xC1"
       "abcdefghijklmnopqrstuvwxyz\\\x01\xC1 0123456789abcdefgh\x7F"
       "\xC1\xC1 xyz\t\n\xC1\n",
       "keysort: in:1: misplaced: " + b_utf8 +
           " abcdefghijklmnopqrstuvwxyz0123456789" + a_utf8 +
           "abcdefghijklmnopqrstuvwxyz\\\\\\x01" + a_utf8 +
           " 0123456789abcdefgh\\x7F" + a_utf8 + a_utf8 +
           " xyz\\t (belongs after line 2)\n"
           "keysort: in: 1 of 2 lines out of place\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), c.text);
    std::vector<std::string> args = c.args;
    args.push_back("in");
    Outcome o = Run(args, [&] { setenv("LC_ALL", c.locale, 1); });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err);
  }
  // The path is never converted.
  const std::string name = "\xC1\xC2";
  WriteFile(Path(name), "\xC2\n\xC1\n");
  Outcome o = Run({"--check", name}, [] { setenv("LC_ALL", "C.UTF-8", 1); });
  EXPECT_EQ(o.err, "keysort: " + name + ":2: disorder: " + a_utf8 + "\n");
}

TEST_F(CheckTest, FileNamesInMessagesAreEscaped) {
  struct {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"new\nline"}, "new\\nline"},
      {{"esc\x1B[31mape"}, "esc\\x1B[31mape"},
      {{"back\\slash\x7F"}, "back\\\\slash\\x7F"},
      {{"c1\xC2\x9B"}, "c1\xC2\\x9B"},
      {{"--utf8",
        "c1\xC2\x9B"
        "x\xC2\xA0"},
       "c1\\xC2\\x9Bx\xC2\xA0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "keysort: cannot open input: " + c.shown +
                         ": No such file or directory\n");
  }
}

// A finding on a file whose escaped name passes any room a message keeps
// for names reads as one on a short name does, composed piece by piece.
TEST_F(CheckTest, FindingsOnALongNameAreWhole) {
  std::string path = ".", shown = ".";
  const std::string folder(200, '\x01');
  std::string escaped;
  for (int i = 0; i < 200; ++i) escaped += "\\x01";
  for (int depth = 0; depth < 8; ++depth) {
    path += "/" + folder;
    shown += "/" + escaped;
    std::filesystem::create_directory(Path(path));
  }
  path += "/in";
  shown += "/in";
  WriteFile(Path(path), "b\na\n");
  Outcome o = Run({"--check=all", path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "keysort: " + shown +
                       ":1: misplaced: b (belongs after line 2)\n"
                       "keysort: " +
                       shown + ": 1 of 2 lines out of place\n");
}

}  // namespace
