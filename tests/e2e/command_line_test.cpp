// The command line as a user meets it: the option rules and their mistakes,
// operands the sort ignores, --check over several files, --in-place, and the
// encoding notes. Each case gives its status, its standard error and the
// files it leaves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Follows the errors for an unknown option and for an option left without its argument. The other
// mistakes, such as a bad value or a missing path, end without it, so the tables add it row by
// row.
const char kTry[] = "Try 'keysort --help' for more information.\n";

// Gives each test a folder with one file in order, one out of order, and one whose name looks like
// an option. Tests add their own files beside these and call Clean where a loop needs the folder
// back as it was.
class CommandLineTest : public CliTest {
 protected:
  // The base class sets up first, before the first WriteFile puts anything in the folder.
  void SetUp() override {
    CliTest::SetUp();
    WriteFile(Path("ok"), "a\nb\n");
    WriteFile(Path("bad"), "b\na\n");
    // The name starts with a dash, so a command line reaches this file only after "--" or as
    // "./-c". Its last line has no line feed.
    WriteFile(Path("-c"), "z\ny");
  }

  // Removes what a case added to the files SetUp made.
  void Clean() {
    // fs::remove without an error code throws when it fails, as it does on a folder that is not
    // empty, so cases that call Clean should leave plain files or empty folders.
    for (const std::string& name : Entries())
      if (name != "ok" && name != "bad" && name != "-c") fs::remove(Path(name));
  }

  // Has to name the same files as SetUp and Clean. Rules takes it both as the folder's expected
  // starting content and as the list of files whose bytes and inodes must stay put.
  const std::vector<std::string> kFiles = {"-c", "bad", "ok"};
};

// One command line and what it must give. The members with defaults come last, so a row can stop
// after err; RefusesWhatItCannotReplace uses only the first four.
struct LineCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  // Compared whole with standard error, so an empty string asserts that the run says nothing.
  std::string err;
  std::vector<std::string> added = {};  // files the run leaves, sorted
  std::string stdin_text = "";
};

// Runs the table one row at a time against the same three files, and checks the exact message, the
// folder's listing and that the inputs are untouched. Rules on which mistake or which answer comes
// first follow after the loop.
TEST_F(CommandLineTest, Rules) {
  const std::string unknown = "keysort: unknown option: ";
  const LineCase cases[] = {
      {"unknown short option", {"-q", "ok"}, 2, unknown + "-q\n" + kTry},
      {"a near miss", {"--Check", "ok"}, 2, unknown + "--Check\n" + kTry},
      {"another near miss", {"--utf-8", "ok"}, 2, unknown + "--utf-8\n" + kTry},
      {"-h", {"-h"}, 2, unknown + "-h\n" + kTry},
      {"-V", {"-V"}, 2, unknown + "-V\n" + kTry},
      {"unknown before --help",
       {"--bogus", "--help"},
       2,
       unknown + "--bogus\n" + kTry},
      {"unknown after --help",
       {"--help", "--bogus"},
       2,
       unknown + "--bogus\n" + kTry},
      {"escaped", {"--\x1B[2J"}, 2, unknown + "--\\x1B[2J\n" + kTry},
      {"--check with --in-place",
       {"--check", "--in-place", "ok"},
       2,
       "keysort: --check and --in-place cannot be used together\n"},
      {"no path after --check",
       {"--check"},
       2,
       "keysort: missing path after --check\n"},
      {"no path after --in-place",
       {"--utf8", "--in-place"},
       2,
       "keysort: missing path after --in-place\n"},
      {"no path after --", {"--"}, 2, "keysort: missing path after --\n"},
      {"standard input twice",
       {"--check", "-", "ok", "-"},
       2,
       "keysort: standard input given twice\n"},
      {"repeats", {"--utf8", "--utf8", "ok"}, 0, "", {"ok.sort"}},
      {"-- before a dash name", {"--", "-c"}, 0, "", {"-c.sort"}},
      {"./ before a dash name", {"./-c"}, 0, "", {"-c.sort"}},
      {"an option after the path", {"ok", "--check"}, 0, ""},
      {"an option between the paths",
       {"bad", "--check", "ok"},
       1,
       "keysort: bad:2: disorder: a\n"},
      {"--in-place after the path, then --check",
       {"--in-place", "bad", "--check"},
       2,
       "keysort: --check and --in-place cannot be used together\n"},
      {"--check=all with --in-place",
       {"bad", "--in-place", "--check=all"},
       2,
       "keysort: --check and --in-place cannot be used together\n"},
      {"an unknown option after the paths",
       {"bad", "ok", "--bogus"},
       2,
       unknown + "--bogus\n" + kTry},
      {"a bad thread count after the path",
       {"bad", "--parallel=0"},
       2,
       "keysort: invalid thread count: --parallel=0\n"},
      // A memory size is bytes, K, M or G of 1024, or a share of physical
      // memory, and at least 16 MiB; a text that fits sorts in memory.
      {"--memory in bytes", {"--memory=16777216", "ok"}, 0, "", {"ok.sort"}},
      {"--memory in K, M and G",
       {"--memory=16384K", "--memory=1G", "--memory=16m", "ok"},
       0,
       "",
       {"ok.sort"}},
      {"--memory as a share", {"--memory=50%", "ok"}, 0, "", {"ok.sort"}},
      {"--memory below 16 MiB",
       {"--memory=16383K", "ok"},
       2,
       "keysort: invalid memory size: 16383K\n"},
      {"--memory of no size",
       {"--memory=0", "ok"},
       2,
       "keysort: invalid memory size: 0\n"},
      {"--memory with a bad suffix",
       {"--memory=16T", "ok"},
       2,
       "keysort: invalid memory size: 16T\n"},
      {"--memory past 100 %",
       {"--memory=101%", "ok"},
       2,
       "keysort: invalid memory size: 101%\n"},
      {"--memory with the path as its value",
       {"--memory", "ok"},
       2,
       "keysort: invalid memory size: ok\n"},
      {"--memory=, empty",
       {"--memory=", "ok"},
       2,
       "keysort: invalid memory size: \n"},
      {"--memory past what a size holds",
       {"--memory=99999999999999999999", "ok"},
       2,
       "keysort: invalid memory size: 99999999999999999999\n"},
      {"--temporary-directory without a folder",
       {"--temporary-directory=", "ok"},
       2,
       "keysort: --temporary-directory needs a folder: "
       "--temporary-directory=DIR\n"},
      {"a bad check mode",
       {"--check=some", "bad"},
       2,
       "keysort: invalid check mode: some\n"},
      {"an empty check mode",
       {"--check=", "bad"},
       2,
       "keysort: invalid check mode: \n"},
      {"the last --check form counts",
       {"--check=all", "bad", "--check"},
       1,
       "keysort: bad:2: disorder: a\n"},
      {"the last --check form counts, all",
       {"--check", "bad", "--check=all"},
       1,
       "keysort: bad:1: misplaced: b (belongs after line 2)\n"
       "keysort: bad: 1 of 2 lines out of place\n"},
      {"quiet", {"--check=quiet", "bad", "ok"}, 1, ""},
      {"after --, a path",
       {"--", "ok", "--check"},
       0,
       "keysort: extra operand ignored: --check\n",
       {"ok.sort"}},
      {"-- after the path",
       {"ok", "--", "--check"},
       0,
       "keysort: extra operand ignored: --check\n",
       {"ok.sort"}},
      {"extra paths named",
       {"ok", "bad", "-"},
       0,
       "keysort: extra operand ignored: bad\n"
       "keysort: extra operand ignored: -\n",
       {"ok.sort"}},
      {"check every path", {"--check", "ok", "ok"}, 0, ""},
      {"one out of order",
       {"--check", "ok", "bad", "ok"},
       1,
       "keysort: bad:2: disorder: a\n"},
      {"one missing, the rest still checked",
       {"--check", "bad", "missing", "ok"},
       2,
       "keysort: bad:2: disorder: a\n"
       "keysort: cannot open input: missing: No such file or directory\n"},
      {"standard input among them",
       {"--check", "ok", "-"},
       1,
       "keysort: standard input:2: disorder: a\n",
       {},
       "b\na"},
  };
  // What a run may not touch: the files' bytes and inodes.
  auto files = [&] {
    std::vector<std::string> seen;
    for (const std::string& name : kFiles) {
      struct stat info {};
      // The result is not looked at. info starts zeroed, so a file that is gone yields inode 0,
      // which differs from the number taken before the runs.
      stat(Path(name).c_str(), &info);
      // The inode shows a replacement that the bytes cannot: ok sorted onto itself would read the
      // same but, if renamed into place, have another inode.
      seen.push_back(ReadFile(Path(name)) + std::to_string(info.st_ino));
    }
    return seen;
  };
  // Taken once, ahead of the loop, so the rows are all held to the same starting state.
  const std::vector<std::string> before = files();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is piped in for each row, empty where the row gives none, so no run depends on the
    // standard input the tests were started with.
    Outcome o = Run(c.args, [&] { StdinFromPipe(c.stdin_text); });
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    std::vector<std::string> expected = kFiles;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    // Merges the added names into the order the listing is compared in. With "-c.sort" added, the
    // list ends as -c, -c.sort, bad, ok, where appending alone would leave it last.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(files(), before);
    // An ok.sort left by one row would show up as an unexpected entry in the next row's listing.
    Clean();
  }
  // --help answers first otherwise, whatever values the other options
  // carry, and nothing is read.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", "--help", "missing"},
        {"--help", "--parallel=0"},
        {"--check=bad", "--help"},
        {"--in-place", "--check", "--help"}}) {
    // Reads two arguments without a check, so each list above needs at least two.
    SCOPED_TRACE(args[0] + " " + args[1]);
    Outcome help = Run(args);
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can match only at the very start, so this tests a prefix: it gives 0
    // on a match and npos otherwise.
    EXPECT_EQ(help.out.rfind("Usage: keysort", 0), 0u);
    EXPECT_EQ(help.err, "");
  }
  // With both options given, --version placed first is the one answered: the help would start with
  // "Usage: " instead.
  EXPECT_EQ(Run({"--version", "--help"}).out.rfind("keysort ", 0), 0u);
  // An unknown option is named before any other mistake.
  Outcome first = Run({"--check=bad", "--parallel=x", "--bogus", "--help"});
  // The unknown option stands third, behind two bad values, yet it alone is reported, and --help
  // after it does not turn the run into a success.
  EXPECT_EQ(first.status, 2);
  EXPECT_EQ(first.err,
            "keysort: unknown option: --bogus\n"
            "Try 'keysort --help' for more information.\n");
  // Without an unknown option, the bad check mode is the one named. The thread count x and the
  // absent file in go unmentioned, so one mistake ends the run before any input is opened.
  Outcome value = Run({"--check=bad", "--parallel=x", "in"});
  EXPECT_EQ(value.err, "keysort: invalid check mode: bad\n");
}

// A value option takes "--opt=V" and "--opt V" alike, as getopt_long does:
// the next argument is the value whatever it looks like, and one that ends
// the line says so. --check's value is optional, so it is never the next
// argument.
TEST_F(CommandLineTest, ValuesFollowAfterASpaceOrAnEqualsSign) {
  // The lines are г, ґ, д, which is the Ukrainian order. By code point ґ (U+0491) would come after
  // д (U+0434), so the text can tell the alphabet's order from the plain one.
  WriteFile(Path("uk"), "\xd0\xb3=1\n\xd2\x91=2\n\xd0\xb4=3\n");
  const struct {
    // Two spellings of one command. The joined run serves as the reference, and the spaced run
    // must match it in status, both streams and the output file.
    std::vector<std::string> spaced, joined;
  } pairs[] = {
      {{"--memory", "512M", "-o", "out", "bad"},
       {"--memory=512M", "-o", "out", "bad"}},
      {{"--parallel", "3", "-o", "out", "bad"},
       {"--parallel=3", "-o", "out", "bad"}},
      {{"--utf8", "--alphabet", "uk", "-o", "out", "uk"},
       {"--utf8", "--alphabet=uk", "-o", "out", "uk"}},
      {{"--output", "out", "bad"}, {"--output=out", "bad"}},
      {{"--temporary-directory", ".", "-o", "out", "bad"},
       {"--temporary-directory=.", "-o", "out", "bad"}},
      {{"--check=all", "--format", "github", "bad"},
       {"--check=all", "--format=github", "bad"}},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.joined[0]);
    const Outcome joined = Run(p.joined);
    const std::string joined_out = ReadFile(Path("out"));
    // Without this the second comparison could read the first run's file and pass although the
    // spaced run wrote nothing. The --check row writes no out; removing a missing file is not an
    // error.
    std::filesystem::remove(Path("out"));
    const Outcome spaced = Run(p.spaced);
    EXPECT_EQ(spaced.status, joined.status) << spaced.err;
    EXPECT_EQ(spaced.err, joined.err);
    EXPECT_EQ(spaced.out, joined.out);
    EXPECT_EQ(ReadFile(Path("out")), joined_out);
    std::filesystem::remove(Path("out"));
  }
  // The first three end the line on an option that needs a value. In the next two the following
  // word is taken as the value, even --utf8, and is then refused as one. In the last, "all" is not
  // taken as --check's value but opened as a path.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } mistakes[] = {
      {{"ok", "--memory"},
       std::string("keysort: option requires an argument: --memory\n") + kTry},
      {{"ok", "--alphabet"},
       std::string("keysort: option requires an argument: --alphabet\n") +
           kTry},
      {{"ok", "--parallel"},
       std::string("keysort: option requires an argument: --parallel\n") +
           kTry},
      {{"--alphabet", "--utf8", "ok"}, "keysort: unknown alphabet: --utf8\n"},
      {{"--parallel", "four", "ok"},
       "keysort: invalid thread count: --parallel=four\n"},
      {{"--check", "all"},
       "keysort: cannot open input: all: No such file or directory\n"},
  };
  for (const auto& m : mistakes) {
    SCOPED_TRACE(m.args[0] + " " + m.args[1]);
    const Outcome o = Run(m.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, m.err);
  }
}

// GNU sort's spellings get keysort's, or a word that it has no such order;
// each stays a usage error.
TEST_F(CommandLineTest, SortsSpellingsGetAHint) {
  const std::string spells = "keysort spells it ";
  // One answer for three options: -k and --key choose fields and -t sets their separator, none of
  // which has a counterpart here.
  const std::string no_fields =
      "keysort has no fields: the key is the start of each line, up to = or [";
  // Short options that take a value appear with it attached, as in -S1M, -T/tmp and -k2,2, and -S
  // also alone: the hint must be found in both forms.
  const struct {
    std::string option, hint;
  } cases[] = {
      {"-u", spells + "--unique, which keeps the first line of each key, "
                      "not of each whole line"},
      {"-c", spells + "--check"},
      {"-C", spells + "--check=quiet"},
      {"-S1M", spells + "--memory=SIZE"},
      {"-S", spells + "--memory=SIZE"},
      {"--buffer-size=1G", spells + "--memory=SIZE"},
      {"-T/tmp", spells + "--temporary-directory=DIR"},
      {"-r", "keysort has no reverse order"},
      {"--reverse", "keysort has no reverse order"},
      {"-n", "keysort has no numeric order: digits weigh as bytes"},
      {"-k2,2", no_fields},
      {"--key=1", no_fields},
      {"-t:", no_fields},
      {"-z", "keysort has no NUL-ended lines: lines end at line feeds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const Outcome o = Run({c.option, "ok"});
    EXPECT_EQ(o.status, 2);
    // The hint goes in brackets between the option and the line feed: -r gives "keysort: unknown
    // option: -r (keysort has no reverse order)", then the pointer to --help.
    EXPECT_EQ(o.err, "keysort: unknown option: " + c.option + " (" + c.hint +
                         ")\n" + kTry);
  }
  // Near misses are not hinted: --reverses, -rx, --keys is keysort's own.
  for (const char* option : {"--reverses", "-rx", "--buffer-sizes"}) {
    SCOPED_TRACE(option);
    // -r takes no value, so -rx is not read as -r with something attached, unlike -S1M. A long
    // name must match in full, which leaves --reverses and --buffer-sizes with the plain error.
    EXPECT_EQ(Run({option, "ok"}).err,
              "keysort: unknown option: " + std::string(option) + "\n" + kTry);
  }
  // silent is GNU sort's other word for quiet. Here --check itself is known and only its value is
  // wrong, so the hint joins the check-mode error and no pointer to --help follows.
  const Outcome silent = Run({"--check=silent", "ok"});
  EXPECT_EQ(silent.status, 2);
  EXPECT_EQ(silent.err,
            "keysort: invalid check mode: silent (keysort spells it "
            "--check=quiet)\n");
}

// --encoding=strict: a text in the other mode's encoding fails with status
// 2 on every road, which names the mode to use, and no output is put in
// place; a file in order or not is left as it was. The default is a note.
TEST_F(CommandLineTest, AStrictEncodingRefusesTheOtherModesText) {
  // Not UTF-8 from the first byte: \xd1 opens a two-byte sequence but "=" follows, and \xc1 never
  // occurs in UTF-8. Both texts put я before а, so they are also out of order.
  const std::string koi8 = "\xd1=1\n\xc1=2\n";          // я а in KOI8-R
  const std::string utf8 = "\xd1\x8f=1\n\xd0\xb0=2\n";  // я а in UTF-8
  const std::string not_utf8 = "not UTF-8: sort it without --utf8, as KOI8-R\n";
  const std::string looks = "looks like UTF-8: sort it with --utf8\n";
  // output is null where the run makes no new file: checks, --diff, --keys, and --in-place, whose
  // own file is compared instead. The --merge rows hold their lines in order, а before я, so that
  // disorder in an input cannot be what fails them.
  const struct {
    std::vector<std::string> args;
    std::string text, reason;
    const char* output;  // what must not appear
  } cases[] = {
      {{"--utf8", "in"}, koi8, not_utf8, "in.sort"},
      {{"in"}, utf8, looks, "in.sort"},
      {{"--utf8", "--in-place", "in"}, koi8, not_utf8, nullptr},
      {{"--in-place", "in"}, utf8, looks, nullptr},
      {{"--utf8", "--check", "in"}, koi8, not_utf8, nullptr},
      {{"--utf8", "--check=quiet", "in"}, koi8, not_utf8, nullptr},
      {{"--check=all", "in"}, utf8, looks, nullptr},
      {{"--utf8", "--diff", "in"}, koi8, not_utf8, nullptr},
      {{"--utf8", "-o", "out", "in"}, koi8, not_utf8, "out"},
      {{"--utf8", "-o", "out", "in", "in"}, koi8, not_utf8, "out"},
      {{"--utf8", "--merge", "-o", "out", "in"},
       "\xc1=2\n\xd1=1\n",
       not_utf8,
       "out"},
      {{"--merge", "-o", "out", "in"},
       "\xd0\xb0=2\n\xd1\x8f=1\n",
       looks,
       "out"},
      {{"--utf8", "--keys", "in"}, koi8, not_utf8, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    WriteFile(Path("in"), c.text);
    std::vector<std::string> args = c.args;
    // Goes to the front so that index 0 is the encoding rule, which the second run below
    // overwrites.
    args.insert(args.begin(), "--encoding=strict");
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "keysort: wrong encoding: in: " + c.reason);
    // Matters most for the --in-place rows, where a refusal that came too late would already have
    // replaced the input.
    EXPECT_EQ(ReadFile(Path("in")), c.text);
    if (c.output) {
      EXPECT_FALSE(fs::exists(Path(c.output)));
    }
    // The size is tested first because two rows have a single argument. The refusal has to come
    // before any key is printed, or a reader of the pipe would get part of a list.
    if (c.args.size() > 1 && c.args[1] == "--keys") {
      EXPECT_EQ(o.out, "");
    }
    // As a note, the same run goes on.
    args[0] = "--encoding=note";
    // Not compared with 0, since the lines are out of order and a check that goes on ends with 1.
    EXPECT_NE(Run(args).status, 2);
    // The second run may have written in.sort or out, which would make the next row's test for an
    // absent file fail.
    Clean();
  }
  // Standard input, sorted to standard output, writes nothing.
  const Outcome piped =
      Run({"--encoding=strict", "--utf8", "-"}, [&] { StdinFromPipe(koi8); });
  EXPECT_EQ(piped.status, 2);
  // Output sent to a pipe cannot be taken back, so the encoding must be settled before the first
  // byte is written.
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err, "keysort: wrong encoding: standard input: " + not_utf8);
  EXPECT_EQ(Run({"--encoding=lax", "ok"}).err,
            "keysort: invalid encoding rule: lax (strict or note)\n");
}

// On a crew the note is found range by range: a letter or a forbidden byte
// in any one range of a text of many tells as it does on one thread.
TEST_F(CommandLineTest, EncodingNotesOnACrew) {
  const std::string looks =
      "keysort: note: in looks like UTF-8; --utf8 sorts it by letters\n";
  const std::string not_utf8 =
      "keysort: note: in is not UTF-8; without --utf8 it sorts as KOI8-R\n";
  // Eight ranges on --parallel=8: the marks go in the third and the last.
  const std::string plain(1 << 16, 'a');
  // Each of the 64 lines is 65536 letters and a line feed, so lines has 64 * 65537 = 4194368
  // bytes, and an eighth of it is eight lines. The CR LF text has one byte more per line.
  std::string lines, crlf_lines;
  for (int i = 0; i < 64; ++i) {
    lines += plain + "\n";
    crlf_lines += plain + "\r\n";
  }
  const std::string mark = "\xEF\xBB\xBF";
  // The third of eight equal ranges runs from 4/16 to 6/16 of the text, so 5/16 is its middle. Ten
  // bytes before the end is inside the last line, ahead of its line end.
  const size_t third = lines.size() * 5 / 16, last = lines.size() - 10;
  // Works on its own copy, so lines stays plain for the next row. Where calls are nested, the
  // inner one inserts near the end first; the offset of the third range, being earlier, still
  // holds for the outer one.
  auto with = [&](std::string text, size_t at, const std::string& mark) {
    return text.insert(at, mark);
  };
  const std::string utf8_letter = "\xD1\x8F", forbidden = "\xC1";
  // The second row needs the ranges' findings joined: the last range alone would call for the
  // note, but a byte that UTF-8 never has, in the third, cancels it for the whole text. With
  // --utf8 it is the other way round, and one such byte is enough for a note.
  struct {
    const char* name;
    bool utf8;
    std::string text, err;
  } cases[] = {
      {"a UTF-8 letter in the last range", false,
       with(lines, last, utf8_letter), looks},
      {"and a forbidden byte in the third", false,
       with(with(lines, last, utf8_letter), third, forbidden), ""},
      {"--utf8, a forbidden byte in the last range", true,
       with(lines, last, forbidden), not_utf8},
      {"--utf8, letters alone", true,
       with(with(lines, last, utf8_letter), third, utf8_letter), ""},
      // The ranges of a text whose carriage returns were dropped, and of
      // one behind a byte-order mark.
      {"CR LF, a UTF-8 letter in the last range", false,
       with(crlf_lines, crlf_lines.size() - 10, utf8_letter), looks},
      {"--utf8, CR LF, a forbidden byte in the last range", true,
       with(crlf_lines, crlf_lines.size() - 10, forbidden), not_utf8},
      {"--utf8, a byte-order mark and letters", true,
       mark + with(lines, last, utf8_letter), ""},
      {"--utf8, a byte-order mark and a forbidden byte at the end", true,
       mark + with(lines, last, forbidden), not_utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), c.text);
    // One thread and eight must give the same message, so the expected text does not depend on how
    // the input is divided.
    for (const char* threads : {"--parallel=1", "--parallel=8"}) {
      std::vector<std::string> args = {threads, "in"};
      if (c.utf8) args.insert(args.begin(), "--utf8");
      const Outcome o = Run(args);
      EXPECT_EQ(o.status, 0) << threads;
      EXPECT_EQ(o.err, c.err) << threads;
    }
  }
}

TEST_F(CommandLineTest, EncodingNotes) {
  // Both texts hold б before а, so they are out of order and the --check row has a second message
  // to print after the note.
  const std::string utf8 = "\xD0\xB1\n\xD0\xB0\n";  // б а
  const std::string koi8 = "\xC2\n\xC1\n";          // б а
  const std::string looks =
      "keysort: note: in looks like UTF-8; --utf8 "
      "sorts it by letters\n";
  const std::string not_utf8 =
      "keysort: note: in is not UTF-8; without "
      "--utf8 it sorts as KOI8-R\n";
  // In the default mode the note needs Cyrillic letters in UTF-8 and no byte that rules UTF-8 out:
  // a single \xFF silences it, and so does having only U+0490, a letter past the range it looks
  // for. With --utf8, one broken sequence is enough: in the last row \xCD\xA3 is valid, but \xC4
  // before the line feed is not.
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string text, err;
  } cases[] = {
      {"UTF-8 in the default mode", {"in"}, utf8, looks},
      {"checked too",
       {"--check", "in"},
       utf8,
       looks + "keysort: in:2: "
               "disorder: \xD0\xB0\n"},
      {"KOI8-R in the default mode", {"in"}, koi8, ""},
      {"ASCII in the default mode", {"in"}, "b\na\n", ""},
      {"a forbidden byte after the letters", {"in"}, utf8 + "\xFF", ""},
      {"UTF-8 letters past U+045F", {"in"}, "\xD2\x90\n", ""},
      {"KOI8-R with --utf8", {"--utf8", "in"}, koi8, not_utf8},
      {"UTF-8 with --utf8", {"--utf8", "in"}, utf8, ""},
      {"ASCII with --utf8", {"--utf8", "in"}, "b\na\n", ""},
      {"a valid sequence among invalid bytes",
       {"--utf8", "in"},
       koi8 + "\xC3\xA9",
       not_utf8},
      // м and ё in KOI8-R make a valid two-byte sequence.
      {"KOI8-R whose every byte pairs up, with --utf8",
       {"--utf8", "in"},
       "\xCD\xA3\xC4\n",
       not_utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), c.text);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.err, c.err);
    // A note never makes a run fail: 0 for a sort, 1 for the check that finds disorder, but not 2.
    EXPECT_LE(o.status, 1);
  }
  // The notes read the whole text: a letter far from the start, behind
  // blocks of ASCII and of other two-byte letters, still counts, and so
  // does a forbidden byte far from it.
  const std::string greek(4000, 'a');
  // The Greek letter at offset 4000 is valid UTF-8 but not a letter that counts, so the search
  // must go on to the я at offset 8002.
  WriteFile(Path("in"), greek + "\xCE\xBB" + greek + "\xD1\x8F\n");
  EXPECT_EQ(Run({"in"}).err, looks);
  // The reverse case: я comes first and would settle the matter, but \xC0 at offset 8004 cannot be
  // UTF-8 and takes the note back.
  WriteFile(Path("in"), "\xD1\x8F" + greek + "\xC3\xA9" + greek + "\xC0\n");
  EXPECT_EQ(Run({"in"}).err, "");
  std::string letters;
  for (int i = 0; i < 2000; ++i) letters += "\xD0\xB0";
  // With --utf8 the 4000 bytes of valid letters do not outweigh the \xC1 at offset 8000.
  WriteFile(Path("in"), letters + greek + "\xC1\n");
  EXPECT_EQ(Run({"--utf8", "in"}).err, not_utf8);
}

// Each file's blocks go before the next is read: under an address-space
// limit that holds one file's work but not three, three files check.
TEST_F(CommandLineTest, CheckingManyFilesTakesTheMemoryOfOne) {
#ifdef KEYSORT_SANITIZED
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  if (Wrapped()) GTEST_SKIP() << "the wrapper needs more address space";
  std::string text;
  char line[80];
  // Each line is 61 bytes, so the text is 61 MiB. The zero-padded numbers rise, which makes byte
  // order the same as number order and the file pass the check.
  for (int i = 0; i < 1 << 20; ++i) {
    snprintf(line, sizeof line, "k%08d=%050d\n", i, i);
    text += line;
  }
  for (const char* name : {"one", "two", "three"}) WriteFile(Path(name), text);
  auto limit = [&] {
    // 200 MiB for soft and hard limit alike. Three texts of 61 MiB take 183 MiB by themselves,
    // which leaves too little for the program and its work if the earlier files were still held.
    rlimit as{rlim_t{200} << 20, rlim_t{200} << 20};
    setrlimit(RLIMIT_AS, &as);
  };
  Outcome one = Run({"--check", "one"}, limit);
  // Stops here if one file does not fit: the run over three would then fail for a reason that has
  // nothing to do with freeing memory.
  ASSERT_EQ(one.status, 0) << "one file must fit: " << one.err;
  Outcome three = Run({"--check", "one", "two", "three"}, limit);
  EXPECT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(three.err, "");
}

// An input that fails after it is opened is closed all the same: under a
// limit of 20 descriptors, 40 folders and then a file in order still check.
TEST_F(CommandLineTest, AFailedInputIsClosed) {
  std::vector<std::string> args = {"--check"};
  std::string err;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "dir" + std::to_string(i);
    // A folder can be opened for reading, but reading it fails, so each one gives an input that
    // breaks after its descriptor exists.
    fs::create_directory(Path(name));
    args.push_back(name);
    err += "keysort: cannot read input: " + name + ": Is a directory\n";
  }
  args.push_back("ok");
  Outcome o = Run(args, [] {
    // The three standard streams count toward the 20, so at most 17 inputs could be left open
    // before the message changed to one about too many open files.
    rlimit files{20, 20};
    setrlimit(RLIMIT_NOFILE, &files);
  });
  EXPECT_EQ(o.status, 2);
  // Compared whole, so the 40 folders must be reported in order and with the same reason, and ok,
  // opened last, must add nothing.
  EXPECT_EQ(o.err, err);
}

// Adds nothing to the fixture; it puts the --in-place tests in a suite of their own, with the same
// three files.
class InPlaceTest : public CommandLineTest {};

TEST_F(InPlaceTest, SortsEachFileIntoItself) {
  // A file in order keeps its bytes, odd line ends included. One out of order is written anew: its
  // line ends follow the first line's, the last line gets one too, and other carriage returns go.
  // So "b\na\n\n\r" loses its return, leaving the lines b, a and an empty one, and becomes
  // "\na\nb\n".
  struct {
    const char* name;
    std::string text, sorted;
    // Rows that need --utf8 give their own list. The mode must stay next to last and the path
    // last, because the check below swaps the mode by position.
    std::vector<std::string> args = {"--in-place", "in"};
  } cases[] = {
      {"a final line feed ends the last line", "b\na\n", "a\nb\n"},
      {"no final line feed", "b\na", "a\nb\n"},
      {"an empty line stays one", "b\n\na\n", "\na\nb\n"},
      {"empty stays empty", "", ""},
      {"one empty line stays one", "\n", "\n"},
      {"one empty CR LF line stays one", "\r\n", "\r\n"},
      {"a byte-order mark and one empty line",
       "\xEF\xBB\xBF\n",
       "\xEF\xBB\xBF\n",
       {"--utf8", "--in-place", "in"}},
      {"CR LF on every line kept", "b\r\na\r\n", "a\r\nb\r\n"},
      {"CR LF on every line, the last unended", "b\r\na", "a\r\nb\r\n"},
      {"mixed line ends take the first line's, CR LF", "b\r\na\n",
       "a\r\nb\r\n"},
      {"mixed line ends take the first line's, LF", "b\na\r\nc\r\n",
       "a\nb\nc\n"},
      {"in order, mixed line ends stay", "a\r\nb\n", "a\r\nb\n"},
      {"in order, a return inside a line stays", "a\rz\r\nb\r\n",
       "a\rz\r\nb\r\n"},
      {"in order, the last line stays unended", "a\r\nb", "a\r\nb"},
      {"in order, an empty line and a return after it stay", "=x\n\n\r",
       "=x\n\n\r"},
      {"in order, one empty line and a return stay", "\n\r", "\n\r"},
      {"carriage returns inside a line dropped", "b\r\na\rz\r\n",
       "az\r\nb\r\n"},
      {"an empty last line after a return is kept", "b\na\n\n\r", "\na\nb\n"},
      {"a byte-order mark stays first",
       "\xEF\xBB\xBF"
       "b\na\n",
       "\xEF\xBB\xBF"
       "a\nb\n",
       {"--utf8", "--in-place", "in"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), c.text);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(ReadFile(Path("in")), c.sorted);
    // Sorted again, it is the same to the byte, and it passes the check.
    EXPECT_EQ(Run(c.args).status, 0);
    EXPECT_EQ(ReadFile(Path("in")), c.sorted);
    std::vector<std::string> check = c.args;
    // Counted from the end, since --utf8 may stand in front: index 0 of two arguments, index 1 of
    // three.
    check[check.size() - 2] = "--check";
    EXPECT_EQ(Run(check).status, 0);
    EXPECT_TRUE(Temporaries().empty());
  }
  // Every path, in order.
  Outcome both = Run({"--in-place", "bad", "ok"});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(ReadFile(Path("bad")), "a\nb\n");
}

TEST_F(InPlaceTest, KeepsModeAndOwnerAndFollowsSymlinks) {
  WriteFile(Path("in"), "b\na\n");
  chmod(Path("in").c_str(), 0640);
  // Only root may give a file to another user, so the owner is set and compared only then; the
  // mode is tested either way.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(Path("in").c_str(), 65534, 65534), 0);
  }
  fs::create_directory(Path("sub"));
  WriteFile(Path("sub/real"), "d\nc\n");
  // The target is relative and so is resolved from the link's own folder. Its file lies in another
  // folder, which shows whether the run follows the link before it replaces anything.
  fs::create_symlink("sub/real", Path("link"));
  Outcome o = Run({"--in-place", "in", "link"});
  EXPECT_EQ(o.status, 0) << o.err;
  struct stat info {};
  ASSERT_EQ(stat(Path("in").c_str(), &info), 0);
  // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID and
  // sticky. A replacement file has its own mode, so 0640 survives only if it is carried over.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
  }
  // A rename onto the link's own name would have turned it into a regular file and left sub/real
  // unsorted.
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  EXPECT_EQ(ReadFile(Path("sub/real")), "c\nd\n");
  std::vector<std::string> in_sub;
  for (const auto& e : fs::directory_iterator(Path("sub")))
    in_sub.push_back(e.path().filename());
  // A temporary file left beside the real file would show up here as a second name.
  EXPECT_EQ(in_sub, std::vector<std::string>{"real"});
}

TEST_F(InPlaceTest, RefusesWhatItCannotReplace) {
  // Nothing ever writes to this FIFO, so a plain open for reading would wait without end: the run
  // must find out the file's type before that.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("dir"));
  const LineCase cases[] = {
      {"a FIFO",
       {"--in-place", "fifo"},
       2,
       "keysort: cannot sort in place: fifo: not a regular file\n"},
      {"a folder",
       {"--in-place", "dir"},
       2,
       "keysort: cannot sort in place: dir: not a regular file\n"},
      {"a missing file",
       {"--in-place", "missing"},
       2,
       "keysort: cannot sort in place: missing: No such file or directory\n"},
      {"standard input, the others still sorted",
       {"--in-place", "bad", "-"},
       2,
       "keysort: --in-place needs a file: standard input\n"},
      {"standard input after --",
       {"--in-place", "--", "-"},
       2,
       "keysort: --in-place needs a file: standard input\n"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_TRUE(Temporaries().empty());
  }
  // Only the fourth row names bad. Its status 2 comes from standard input, and the file sorted
  // ahead of that must stay sorted.
  EXPECT_EQ(ReadFile(Path("bad")), "a\nb\n");
}

// Lines in descending order, enough that writing them takes a while.
std::string BigText() {
  std::string text;
  char line[64];
  // Gives 524288 lines of 51 bytes, about 26 MB. The padded numbers fall from line to line, so the
  // text is out of order from the start and --in-place has to write it anew.
  for (int i = 1 << 19; i > 0; --i) {
    snprintf(line, sizeof line, "k%08d=%040d\n", i, i);
    text += line;
  }
  return text;
}

// Three runs are stopped at the same point and each meets something different there: new content,
// an edit with its time set back, and SIGTERM. In each case the input must keep what it held at
// that moment, and no temporary file may stay.
TEST_F(InPlaceTest, AFileChangedOrASignalLeavesItAsItIs) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  const std::string text = BigText();
  // Each run is held at its sync, the temporary file whole, before the
  // look at the input and the rename.
  WriteFile(Path("in"), text);
  bool held = false;
  Child changed = StartHeld({"--in-place", "in"}, "fsync", &held);
  // If the run had ended already, the write below would come after the rename and prove nothing.
  ASSERT_TRUE(held) << "ended before its sync";
  WriteFile(Path("in"), "changed\n");
  // Lets the stopped run go on, now that the input is no longer the one it read.
  kill(changed.pid, SIGCONT);
  Outcome o = Wait(changed);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "keysort: cannot replace input: in: changed while sorting\n");
  EXPECT_EQ(ReadFile(Path("in")), "changed\n");
  EXPECT_TRUE(Temporaries().empty());

  // A change of the same size whose modification time is set back is seen
  // by its change time.
  WriteFile(Path("in"), text);
  // Taken after the write and before the run starts, so these are the times the run itself sees on
  // the input.
  struct stat read {};
  ASSERT_EQ(stat(Path("in").c_str(), &read), 0);
  Child same_size = StartHeld({"--in-place", "in"}, "fsync", &held);
  ASSERT_TRUE(held) << "ended before its sync";
  std::string edited = text;
  // The text starts with k, so this changes one byte and keeps the size.
  edited[0] = 'j';
  WriteFile(Path("in"), edited);
  const struct timespec times[2] = {read.st_atim, read.st_mtim};
  // Puts the access and modification times back. The change time cannot be set this way, and this
  // call itself moves it on, so it is the one trace left of the edit.
  ASSERT_EQ(utimensat(AT_FDCWD, Path("in").c_str(), times, 0), 0);
  kill(same_size.pid, SIGCONT);
  o = Wait(same_size);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "keysort: cannot replace input: in: changed while sorting\n");
  EXPECT_TRUE(ReadFile(Path("in")) == edited);
  EXPECT_TRUE(Temporaries().empty());

  WriteFile(Path("in"), text);
  Child stopped = StartHeld({"--in-place", "in"}, "fsync", &held);
  ASSERT_TRUE(held) << "ended before its sync";
  SignalAndGoOn(stopped, SIGTERM);
  Outcome killed = Wait(stopped);
  // The usual shell form for an end by signal: 128 + 15 = 143 for SIGTERM.
  EXPECT_EQ(killed.status, 128 + SIGTERM);
  EXPECT_EQ(ReadFile(Path("in")), text);
  // The temporary file was complete when the signal came, so the run has to remove it on its way
  // out.
  EXPECT_TRUE(Temporaries().empty());
}

}  // namespace
