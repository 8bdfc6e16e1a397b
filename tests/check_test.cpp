// --check, the options around the path, and messages that stay one plain
// line whatever the file names and lines hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace std::string_literals;

// These tests run the command line tool on small files in a scratch directory and compare its exit
// status, its error text and the files left behind. Most are tables of cases: the loop writes the
// input, runs the tool and checks each expectation under a trace naming the case. Status 0 means
// in order or sorted, 1 a disorder found, and 2 a run that could not be done, so a test can tell
// an unsorted file from a failed check.
class CheckTest : public CliTest {};

TEST_F(CheckTest, ReportsTheFirstLineOutOfOrder) {
  // One line of 1 MiB, far beyond the 200 bytes a message shows, so the expected text is 200
  // letters and "...".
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
    for (const char* threads : {"--parallel=1", "--parallel=3", "--parallel=64"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + threads);
      Outcome o = Run({threads, "--check", "in"});
      EXPECT_EQ(o.status, c.status);
      EXPECT_EQ(o.err, c.err);
      EXPECT_EQ(o.out, "");
      // The input must still be the only entry: a check writes no sorted file beside it.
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
    // Only the default-mode case sets a note, which is expected ahead of the disorder message.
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
  // Asserted, not just expected, because the check below reads the in.sort that this run makes.
  ASSERT_EQ(Run({"in"}).status, 0);
  Outcome o = Run({"--check", "in.sort"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
}

TEST_F(CheckTest, ReadsStandardInputAndNamesIt) {
  // A pipe has no file name, so the message must say "standard input" where a path would stand.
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

TEST_F(CheckTest, OptionsComeBeforeThePath) {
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

  // The input is out of order, so status 1 shows that the check really ran; a plain sort would
  // return 0.
  WriteFile(Path("in"), "b\na");
  EXPECT_EQ(Run({"--utf8", "--check", "in"}).status, 1);
  EXPECT_EQ(Run({"--check", "--utf8", "--", "in"}).status, 1);

  // After "--", and after the path, an option is a name.
  WriteFile(Path("--check"), "d\nc");
  EXPECT_EQ(Run({"--", "--check"}).status, 0);
  EXPECT_EQ(ReadFile(Path("--check.sort")), "c\nd\n");
  // Status 0 on this unsorted input, and the in.sort read below, show that the late option did not
  // turn the sort into a check.
  Outcome after = Run({"in", "--check"});
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.err,
            "keysort: extra operand ignored: --check (options go before the "
            "path)\n");
  EXPECT_EQ(ReadFile(Path("in.sort")), "a\nb\n");
}

// None of these files exists, so each name comes back in the open error. A backslash is doubled to
// keep it distinct from an escape. The bytes C2 9B pass unchanged by default but are escaped under
// --utf8, where they form a control character; C2 A0, a no-break space, is left as it is.
TEST_F(CheckTest, FileNamesInMessagesAreEscaped) {
  struct {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"new\nline"}, "new\\nline"},
      {{"esc\x1B[31mape"}, "esc\\x1B[31mape"},
      {{"back\\slash\x7F"}, "back\\\\slash\\x7F"},
      {{"c1\xC2\x9B"}, "c1\xC2\x9B"},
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

}  // namespace
