// --diff: the diff that the real patch and git apply turn into the file a
// sort in place makes, its hunks cut three kept lines from each change, and
// --format=github's annotations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace std::string_literals;

class DiffTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (!getenv("CI") && (std::system("patch --version >/dev/null 2>&1") ||
                          std::system("git --version >/dev/null 2>&1")))
      GTEST_SKIP() << "patch or git is not installed";
  }

  static std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? "'\\''"s : std::string(1, c);
    return quoted + "'";
  }

  // `text` in the file `name`, patched by `tool` ("patch -p1" or "git
  // apply") with `diff`; the patched text, or "failed: ..." where the tool
  // refused.
  std::string Applied(const std::string& tool, const std::string& name,
                      const std::string& text, const std::string& diff) {
    WriteFile(Path(name), text);
    WriteFile(Path("changes.diff"), diff);
    const std::string command = "cd " + Quoted(dir_.string()) + " && " + tool +
                                " < changes.diff > tool.out 2>&1";
    if (std::system(command.c_str()) != 0)
      return "failed: " + ReadFile(Path("tool.out"));
    return ReadFile(Path(name));
  }

  // What --in-place makes of `text` in `mode` (extra options).
  std::string SortedInPlace(const std::string& text,
                            const std::vector<std::string>& mode) {
    WriteFile(Path("copy"), text);
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"--in-place", "copy"});
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return ReadFile(Path("copy"));
  }

  // Expects --diff of `text` in the file `name` to be empty where the file
  // is in order, else to turn it into its sort in place under patch and git
  // apply alike, on every crew, after which --check finds it in order.
  void ExpectDiffSorts(const std::string& name, const std::string& text,
                       const std::vector<std::string>& mode,
                       const std::vector<const char*>& crews) {
    WriteFile(Path(name), text);
    std::vector<std::string> check = mode;
    check.insert(check.end(), {"--check=quiet", "--", name});
    const bool in_order = Run(check).status == 0;
    const std::string sorted = SortedInPlace(text, mode);
    std::string first;
    bool ran = false;
    for (const char* crew : crews) {
      SCOPED_TRACE(crew);
      std::vector<std::string> args = mode;
      args.insert(args.end(), {crew, "--diff", "--", name});
      WriteFile(Path(name), text);
      const Outcome o = Run(args);
      EXPECT_EQ(o.err, "");
      ASSERT_EQ(o.status, in_order ? 0 : 1);
      if (!ran) first = o.out;
      ran = true;
      EXPECT_EQ(o.out, first) << "differs from the first crew's";
    }
    if (in_order) {
      EXPECT_EQ(first, "");
      return;
    }
    for (const char* tool : {"patch -s -p1", "git apply"}) {
      SCOPED_TRACE(tool);
      const std::string patched = Applied(tool, name, text, first);
      EXPECT_TRUE(patched == sorted)
          << first << "\npatched: " << patched << "\nsorted: " << sorted;
      EXPECT_EQ(Run(check).status, 0);
    }
  }

  static std::vector<const char*> Crews() {
    if (Wrapped()) return {"--parallel=2"};
    return {"--parallel=1", "--parallel=2", "--parallel=7"};
  }
};

// Lines from a small alphabet, so that ties, prefixes, empty lines, 0
// bytes, KOI8-R and UTF-8 letters, invalid UTF-8, carriage returns and a
// missing final line feed all come up.
std::string RandomText(std::mt19937& rng) {
  static const std::string kPieces[] = {"a",  "B",    "b",        "_",
                                        " ",  "=x",   "[y",       "\0"s,
                                        "\r", "\xC1", "\xD0\xB1", "\xFF"};
  std::string text;
  for (int lines = rng() % 40; lines > 0; --lines) {
    for (int n = rng() % 4; n > 0; --n) text += kPieces[rng() % 12];
    if (lines > 1 || rng() % 2) text += rng() % 4 ? "\n" : "\r\n";
  }
  return text;
}

TEST_F(DiffTest, PatchAndGitApplyGiveTheSortInPlace) {
  struct {
    const char* name;
    std::string path, text;
  } cases[] = {
      {"empty", "in", ""},
      {"in order", "in", "a\nb\nc\n"},
      {"no final line feed", "in", "c\nb\na"},
      {"the last line stays, without its line feed", "in", "b\na\nc"},
      {"CR LF throughout", "in", "b\r\na\r\nc\r\nd\r\n"},
      {"CR LF first, then LF", "in", "b\r\na\nc\r\n"},
      {"LF first, then CR LF", "in", "b\na\r\nc\n"},
      {"a carriage return inside a line", "in", "c\nb\ra\na\n"},
      {"carriage returns alone after the last line feed", "in", "b\na\n\r\r"},
      {"KOI8-R", "in", "\xD1=1\n\xC1=2\n\xC2=3\n"},
      {"invalid UTF-8", "in", "\xFF\xFE\n\xC1\n\xD0\xB1\na\n"},
      {"a byte-order mark on a line that moves", "in",
       "\xEF\xBB\xBF"
       "b\na\n"},
      {"0 bytes", "in", "b\0z\na\0y\n"s},
      {"empty lines", "in", "b\n\n\na\n"},
      {"a path with spaces", "my dict file", "b\na\n"},
      {"a path that ends in a space", "dict ", "b\na\n"},
      {"a path with a leading -", "-dict", "b\na\n"},
      {"a path in a folder", "sub/dict", "b\na\n"},
  };
  std::filesystem::create_directory(Path("sub"));
  for (const auto& mode :
       std::vector<std::vector<std::string>>{{}, {"--utf8"}, {"--unique"}})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode.empty() ? "" : ", " + mode[0]));
      ExpectDiffSorts(c.path, c.text, mode, Crews());
    }
}

// A path that leads out of the folder, through ".." or from the root, has
// a header as diff -u writes it, which patch applies to the file it names,
// and git apply, told it may, to a relative one.
TEST_F(DiffTest, APathOutsideTheFolderIsWrittenAsDiffWritesIt) {
  std::filesystem::create_directory(Path("sub"));
  for (const std::string& path : {std::string("sub/../dict"), Path("dict")}) {
    SCOPED_TRACE(path);
    WriteFile(Path("dict"), "b\na\n");
    const Outcome o = Run({"--diff", "--", path});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out.rfind("--- " + path + "\n+++ " + path + "\n", 0), 0u)
        << o.out;
    EXPECT_EQ(Applied("patch -s " + Quoted(path), "dict", "b\na\n", o.out),
              "a\nb\n");
    if (path[0] != '/') {
      EXPECT_EQ(
          Applied("git apply --unsafe-paths -p0", "dict", "b\na\n", o.out),
          "a\nb\n");
    }
  }
}

TEST_F(DiffTest, RandomTextsInEveryMode) {
  std::mt19937 rng(46);
  const int texts = Wrapped() ? 3 : 60;
  for (int i = 0; i < texts && !HasFailure(); ++i) {
    const std::string text = RandomText(rng);
    for (const auto& mode : std::vector<std::vector<std::string>>{
             {}, {"--utf8"}, {"--unique"}, {"--utf8", "--unique"}}) {
      SCOPED_TRACE("text " + std::to_string(i) +
                   (mode.empty() ? "" : ", " + mode.back()));
      ExpectDiffSorts("in", text, mode, {"--parallel=1", "--parallel=3"});
    }
  }
}

// The lines "k00", "k01" ... of a sorted file of `count`, with the pairs
// starting at each of `swapped` swapped.
std::string Swapped(int count, const std::vector<int>& swapped) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i)
    lines.push_back((i < 10 ? "k0" : "k") + std::to_string(i));
  for (int at : swapped) std::swap(lines[at], lines[at + 1]);
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST_F(DiffTest, HunksJoinWhereSixKeptLinesPartThemAndNotSeven) {
  struct {
    const char* name;
    std::string text, diff;
  } cases[] = {
      // Of "k01" and "k00", the line that sorts first stays.
      {"six kept lines between: one hunk", Swapped(20, {0, 8}),
       "--- a/in\n+++ b/in\n@@ -1,13 +1,13 @@\n"
       "-k01\n k00\n+k01\n k02\n k03\n k04\n k05\n k06\n k07\n"
       "-k09\n k08\n+k09\n k10\n k11\n k12\n"},
      {"seven kept lines between: two hunks", Swapped(20, {0, 9}),
       "--- a/in\n+++ b/in\n@@ -1,5 +1,5 @@\n"
       "-k01\n k00\n+k01\n k02\n k03\n k04\n"
       "@@ -7,8 +7,8 @@\n"
       " k06\n k07\n k08\n-k10\n k09\n+k10\n k11\n k12\n k13\n"},
      {"context cut at the end", Swapped(6, {4}),
       "--- a/in\n+++ b/in\n@@ -2,5 +2,5 @@\n"
       " k01\n k02\n k03\n-k05\n k04\n+k05\n"},
      {"the last line changed, its line feed added", "a\nc\nb",
       "--- a/in\n+++ b/in\n@@ -1,3 +1,3 @@\n"
       " a\n-c\n-b\n\\ No newline at end of file\n+b\n+c\n"},
      {"a line moved to the top", "b\nc\nd\ne\nf\ng\nh\ni\nj\na\n",
       "--- a/in\n+++ b/in\n@@ -1,3 +1,4 @@\n+a\n b\n c\n d\n"
       "@@ -7,4 +8,3 @@\n h\n i\n j\n-a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), c.text);
    const Outcome o = Run({"--diff", "in"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, c.diff);
  }
}

TEST_F(DiffTest, WithEachCheckTheReportGoesBesideTheDiff) {
  WriteFile(Path("in"), "b\na\nc\n");
  const std::string diff = Run({"--diff", "in"}).out;
  ASSERT_NE(diff, "");
  struct {
    const char* check;
    std::string err;
  } cases[] = {
      {"--check", "keysort: in:2: disorder: a\n"},
      {"--check=all",
       "keysort: in:1: misplaced: b (belongs after line 2)\n"
       "keysort: in: 1 of 3 lines out of place\n"},
      {"--check=quiet", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    const Outcome o = Run({c.check, "--diff", "in"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, diff);
    EXPECT_EQ(o.err, c.err);
    WriteFile(Path("sorted"), "a\nb\n");
    const Outcome sorted = Run({c.check, "--diff", "sorted"});
    EXPECT_EQ(sorted.status, 0);
    EXPECT_EQ(sorted.out + sorted.err, "");
  }
  // Each file in turn: one in order says nothing, one that fails says so.
  WriteFile(Path("sorted"), "a\nb\n");
  const Outcome o = Run({"--diff", "sorted", "in", "missing"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, diff);
  EXPECT_EQ(o.err,
            "keysort: cannot open input: missing: No such file or directory\n");
}

TEST_F(DiffTest, FailuresAreReportedNotPassedOff) {
  WriteFile(Path("in"), "b\na\n");
  // A diff that cannot be written.
  const Outcome full = Run({"--diff", "in"}, [] {
    if (!freopen("/dev/full", "w", stdout)) _exit(126);
  });
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(
      full.err,
      "keysort: write failed: standard output: No space left on device\n");
  // A text past an explicit --memory: the diff sorts it whole.
  std::string big;
  while (big.size() < (40u << 20)) big += "b=" + std::string(100, 'x') + "\n";
  WriteFile(Path("big"), "c\n" + big);
  const Outcome past = Run({"--memory=16M", "--diff", "big"});
  EXPECT_EQ(past.status, 2);
  EXPECT_EQ(past.out, "");
  EXPECT_EQ(past.err,
            "keysort: cannot check: big: --diff sorts the whole text, more "
            "than --memory allows\n");
}

TEST_F(DiffTest, UsageMistakes) {
  WriteFile(Path("in"), "b\na\n");
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--diff", "--in-place", "in"},
       "keysort: --diff cannot be used with --in-place\n"},
      {{"--diff", "--keys", "in"},
       "keysort: --diff cannot be used with --keys\n"},
      {{"--diff", "-o", "out", "in"},
       "keysort: --diff cannot be used with --output\n"},
      {{"--diff", "-", "-"}, "keysort: standard input given twice\n"},
      {{"--check", "--format=xml", "in"},
       "keysort: invalid format: xml (text or github)\n"},
      {{"--check", "--format", "in"},
       "keysort: invalid format: in (text or github)\n"},
      {{"--check", "--format"},
       "keysort: option requires an argument: --format\n"
       "Try 'keysort --help' for more information.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(DiffTest, GithubAnnotationsEscapeWhatTheRunnerWouldRead) {
  const std::string name = "a,b:c%d\ne";
  WriteFile(Path(name), "b\na%z\nc\na\n");
  const std::string file = "a%2Cb%3Ac%25d%0Ae";
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--check"},
       "::error file=" + file + ",line=2,title=keysort::disorder: a%25z\n"},
      {{"--check=all"},
       "::error file=" + file +
           ",line=4,title=keysort::misplaced: a (belongs first)\n"
           "::error file=" +
           file +
           ",line=1,title=keysort::misplaced: b (belongs after line 2)\n"
           "keysort: a,b:c%d\\ne: 2 of 4 lines out of place\n"},
      {{"--check=quiet"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format=github", name});
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
  // A duplicate key; a KOI8-R line shown in the locale's UTF-8; and text,
  // the last --format given, as it always was.
  WriteFile(Path("in"), "\xC1=1\n\xC1=2\n");
  EXPECT_EQ(Run({"--check", "--unique", "--format=github", "in"}).err,
            "::error file=in,line=2,title=keysort::duplicate key: \xC1=2 "
            "(same as line 1)\n");
  EXPECT_EQ(Run({"--check", "--unique", "--format=github", "in"},
                [] { setenv("LC_ALL", "C.UTF-8", 1); })
                .err,
            "::error file=in,line=2,title=keysort::duplicate key: "
            "\xD0\xB0=2 (same as line 1)\n");
  EXPECT_EQ(
      Run({"--check", "--unique", "--format=github", "--format=text", "in"})
          .err,
      "keysort: in:2: duplicate key: \xC1=2 (same as line 1)\n");
}

}  // namespace
