// Texts whose last bytes run through every combination of up to three line
// feeds, carriage returns and CR LF pairs, so that the last lines are empty,
// ended, unended or ended by a return alone; with and without a byte-order
// mark; after no prefix, a short one and sorted prefixes just below, at and
// above the bytes a look at the first lines takes before a whole check.
// Every road must keep every line: the sort, the check and the keyed lines
// against the model in process on one thread and on several, and the sort
// in place and --check=all end to end, a file that --check passes left as
// it was to the byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "io/keyed_lines.h"
#include "model_sort.h"
#include "model_utf8.h"
#include "runs_fixture.h"
#include "sort/sort_text.h"
#include "sorted_text.h"

// The tests speak the tool's own names.
using namespace keysort;

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Sorted lines of exactly `size` bytes, each ended; the last one padded.
std::string SortedPrefix(size_t size) {
  std::string text;
  char line[32];
  for (int i = 0; text.size() + 2 * sizeof line < size; ++i) {
    snprintf(line, sizeof line, "k%06d=entry\n", i);
    text += line;
  }
  const size_t pad = size - text.size() - 9;  // "zzzzzzz=" and the end
  return text + "zzzzzzz=" + std::string(pad, 'x') + "\n";
}

struct Text {
  std::string name, text;
};

// Every tail of up to `most` pieces, each a line feed, a carriage return or
// the two as CR LF, behind each prefix, with and without a byte-order mark;
// under the sanitizers every third of them, a sample of each prefix.
std::vector<Text> TextsEndingEveryWay(int most) {
  const struct {
    const char* name;
    std::string text;
  } prefixes[] = {
      {"no prefix", ""},
      {"=x", "=x\n"},
      {"64 KiB - 1", SortedPrefix(kFirstLinesLooked - 1)},
      {"64 KiB", SortedPrefix(kFirstLinesLooked)},
      {"64 KiB + 1", SortedPrefix(kFirstLinesLooked + 1)},
  };
  const char* const kPieces[] = {"\n", "\r", "\r\n"};
  const char* const kPieceNames[] = {"LF", "CR", "CRLF"};
  std::vector<std::pair<std::string, std::string>> tails = {{"", ""}};
  for (size_t from = 0, length = 1; length <= static_cast<size_t>(most);
       ++length) {
    const size_t to = tails.size();
    for (size_t t = from; t < to; ++t)
      for (int p = 0; p < 3; ++p)
        tails.push_back({tails[t].first + " " + kPieceNames[p],
                         tails[t].second + kPieces[p]});
    from = to;
  }
#ifdef KEYSORT_SANITIZED
  constexpr int kEvery = 3;  // odd, so that both marks come up
#else
  constexpr int kEvery = 1;
#endif
  std::vector<Text> texts;
  int made = 0;
  for (const auto& prefix : prefixes)
    for (const auto& [tail_name, tail] : tails)
      for (bool mark : {false, true})
        if (made++ % kEvery == 0)
          texts.push_back(
              {std::string(prefix.name) + (mark ? ", BOM," : ",") + tail_name,
               (mark ? kByteOrderMark : "") + prefix.text + tail});
  return texts;
}

// The model's keys of `lines` in a mode, and the sorted lines.
template <typename Work>
auto WithModelKeys(const std::vector<std::string>& lines, bool utf8,
                   Work work) {
  return utf8 ? work(ModelKeysUtf8(lines)) : work(ModelKeys(lines));
}

std::string ModelSortOf(const std::string& text, bool utf8) {
  return utf8 ? ModelSortUtf8(text) : ModelSort(text);
}

// What --check reads of `text` and where its first disorder is.
size_t ModelCheck(const std::string& text, bool utf8) {
  return WithModelKeys(
      ModelCheckedLines(text, utf8), utf8,
      [](const auto& keyed) { return ModelFirstDisorder(keyed); });
}

// The lines --in-place writes where it sorts `text`: the lines as the
// check reads them, in order, each with a line feed, a byte-order mark
// first.
std::string ModelSortedLines(const std::string& text, bool utf8) {
  const std::vector<std::string> lines = ModelCheckedLines(text, utf8);
  const std::string mark =
      utf8 && text.rfind(kByteOrderMark, 0) == 0 ? kByteOrderMark : "";
  return mark + WithModelKeys(lines, utf8, [&](const auto& keyed) {
           return LinesByKey(lines, keyed);
         });
}

// The keyed lines of `text`, as --keys writes them, made in process.
std::string KeyedLinesOf(const std::string& text, bool utf8) {
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  fwrite(text.data(), 1, text.size(), in);
  fflush(in);
  rewind(in);
  Step step;
  WriteKeyedLines(fileno(in), out, utf8, kDefaultCollation, "in", &step);
  fflush(out);
  std::string keyed;
  rewind(out);
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;)
    keyed.append(buffer, n);
  fclose(in);
  fclose(out);
  return keyed;
}

// The keyed lines sorted as plain bytes and cut after their second TAB;
// also checks that they number the lines from 1 in turn.
std::string SortedAndCut(const std::string& keyed) {
  std::vector<std::string> lines;
  std::istringstream stream(keyed);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t tab = lines[i].find('\t');
    char number[24];
    snprintf(number, sizeof number, "%010zu", i + 1);
    EXPECT_EQ(lines[i].substr(tab + 1, 10), number) << lines[i];
  }
  std::sort(lines.begin(), lines.end());
  std::string cut;
  for (const std::string& line : lines)
    cut += line.substr(line.find('\t', line.find('\t') + 1) + 1) + "\n";
  return cut;
}

TEST(TextEndTest, EveryRoadInProcessKeepsEveryLine) {
  if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in iconv for the model";
  for (const Text& t : TextsEndingEveryWay(3)) {
    for (bool utf8 : {false, true}) {
      const std::string sorted = ModelSortOf(t.text, utf8);
      const size_t disorder = ModelCheck(t.text, utf8);
      std::string lines = ModelSortedLines(t.text, utf8);
      if (utf8 && lines.rfind(kByteOrderMark, 0) == 0) lines.erase(0, 3);
      for (int threads : {1, 7}) {
        SCOPED_TRACE(t.name + (utf8 ? ", --utf8, " : ", ") +
                     std::to_string(threads) + " threads");
        EXPECT_TRUE(SortedText(t.text, utf8, threads).SortedLines() == sorted);
        EXPECT_EQ(static_cast<size_t>(CheckedDisorder(t.text, utf8, threads)),
                  disorder);
      }
      SCOPED_TRACE(t.name + (utf8 ? ", --utf8, keyed" : ", keyed"));
      EXPECT_TRUE(SortedAndCut(KeyedLinesOf(t.text, utf8)) == lines);
      if (HasFailure()) return;
    }
  }
}

class TextEndRunTest : public CliTest {};

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// In place, a text --check passes is left to the byte, its inode and times
// too; any other gets the model's lines, the first line's end on each, and
// so does its --diff through patch. And --check=all counts every line and
// names the fewest. On one thread and on
// several, in turn.
TEST_F(TextEndRunTest, InPlaceAndCheckAllKeepEveryLine) {
  if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in iconv for the model";
  if (Wrapped()) GTEST_SKIP() << "too many runs for the wrapper";
  static const std::regex kSummary(
      "keysort: in: ([0-9]+) of ([0-9]+) lines out of place\n$");
  const bool have_patch = std::system("patch --version >/dev/null 2>&1") == 0;
  int round = 0;
  for (const Text& t : TextsEndingEveryWay(2)) {
    for (bool utf8 : {false, true}) {
      const std::string threads = ++round % 2 ? "--parallel=1" : "--parallel=7";
      SCOPED_TRACE(t.name + (utf8 ? ", --utf8, " : ", ") + threads);
      std::vector<std::string> mode = {threads};
      if (utf8) mode.push_back("--utf8");
      auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), mode.begin(), mode.end());
        args.push_back("in");
        return args;
      };
      const size_t disorder = ModelCheck(t.text, utf8);
      const size_t lines = ModelCheckedLines(t.text, utf8).size();

      WriteFile(Path("in"), t.text);
      Outcome all = Run(with({"--check=all"}));
      std::smatch m;
      if (disorder == 0) {
        EXPECT_EQ(all.status, 0) << all.err;
      } else {
        EXPECT_EQ(all.status, 1);
        ASSERT_TRUE(std::regex_search(all.err, m, kSummary)) << all.err;
        EXPECT_EQ(std::stoul(m[2]), lines);
      }

      struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, Path("in").c_str(), long_ago, 0), 0);
      const struct stat before = StatOf(Path("in"));
      Outcome fixed = Run(with({"--in-place"}));
      EXPECT_EQ(fixed.status, 0) << fixed.err;
      const struct stat after = StatOf(Path("in"));
      EXPECT_TRUE(
          ReadFile(Path("in")) ==
          ModelInPlace(t.text, disorder == 0, ModelSortedLines(t.text, utf8)));
      if (disorder == 0) {
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      }
      EXPECT_EQ(Run(with({"--check"})).status, 0);

      // --diff, through the real patch, gives the same bytes.
      WriteFile(Path("in"), t.text);
      Outcome diff = Run(with({"--diff"}));
      EXPECT_EQ(diff.status, disorder == 0 ? 0 : 1) << diff.err;
      if (disorder != 0 && have_patch) {
        WriteFile(Path("in.diff"), diff.out);
        const std::string command =
            "cd '" + dir_.string() + "' && patch -s -p1 < in.diff";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_TRUE(
            ReadFile(Path("in")) ==
            ModelInPlace(t.text, false, ModelSortedLines(t.text, utf8)));
      }
      if (HasFailure()) return;
    }
  }
}

// Every end a text may have, each as a short text of lines out of order
// and one in order for the merge.
struct EndShape {
  const char* name;
  std::string text, in_order;
};

std::vector<EndShape> EndShapes() {
  const std::string mark = kByteOrderMark;
  return {
      {"empty", "", ""},
      {"no final LF", "b=2\na=1", "a=1\nb=2"},
      {"LF", "b=2\na=1\n", "a=1\nb=2\n"},
      {"LF and CRs", "b=2\na=1\n\r\r", "a=1\nb=2\n\r\r"},
      {"CRs alone", "\r\r", "\r\r"},
      {"BOM alone", mark, mark},
      {"BOM and LF", mark + "\n", mark + "\n"},
      {"CR LF", "b=2\r\na=1\r\n", "a=1\r\nb=2\r\n"},
  };
}

// What -o writes for `texts`: each one's lines as a check reads them, in
// the order given, sorted stably, behind the first one's byte-order mark.
std::string ModelOutput(const std::vector<std::string>& texts, bool utf8) {
  std::vector<std::string> lines;
  for (const std::string& text : texts)
    for (std::string& line : ModelCheckedLines(text, utf8))
      lines.push_back(std::move(line));
  const std::string mark =
      utf8 && texts[0].rfind(kByteOrderMark, 0) == 0 ? kByteOrderMark : "";
  return mark + WithModelKeys(lines, utf8, [&](const auto& keyed) {
           return LinesByKey(lines, keyed);
         });
}

// Every road that reads one or several inputs, on every end shape and pair
// of them, in both modes: PATH.sort and - as the sort writes a text, -o with
// one, two and three paths (standard input among them), -o onto one of them
// and --merge as their lines joined, no line made or lost. --in-place,
// --check=all, --diff and --keys have their tables above.
TEST_F(TextEndRunTest, EveryRoadReadsEveryEndAsOneRule) {
  if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in iconv for the model";
  if (Wrapped()) GTEST_SKIP() << "too many runs for the wrapper";
  const std::vector<EndShape> shapes = EndShapes();
  for (bool utf8 : {false, true}) {
    const std::vector<std::string> mode =
        utf8 ? std::vector<std::string>{"--utf8"} : std::vector<std::string>{};
    auto run = [&](std::vector<std::string> args,
                   const std::string* stdin_text = nullptr) {
      args.insert(args.begin(), mode.begin(), mode.end());
      const Outcome o = Run(args, [&] {
        if (stdin_text) StdinFromPipe(*stdin_text);
      });
      EXPECT_EQ(o.status, 0) << o.err;
      return o;
    };
    for (const EndShape& x : shapes) {
      SCOPED_TRACE(std::string(x.name) + (utf8 ? ", --utf8" : ""));
      WriteFile(Path("x"), x.text);
      run({"x"});
      EXPECT_TRUE(ReadFile(Path("x.sort")) == ModelSortOf(x.text, utf8));
      EXPECT_TRUE(run({"-"}, &x.text).out == ModelSortOf(x.text, utf8));
      EXPECT_TRUE(run({"-o", "-", "-"}, &x.text).out ==
                  ModelOutput({x.text}, utf8));
      run({"-o", "out", "x"});
      EXPECT_TRUE(ReadFile(Path("out")) == ModelOutput({x.text}, utf8));
      for (const EndShape& y : shapes) {
        SCOPED_TRACE(std::string("then ") + y.name);
        WriteFile(Path("x"), x.text);
        WriteFile(Path("y"), y.text);
        const std::string joined = ModelOutput({x.text, y.text}, utf8);
        run({"-o", "out", "x", "y"});
        EXPECT_TRUE(ReadFile(Path("out")) == joined);
        EXPECT_TRUE(run({"-o", "-", "-", "y"}, &x.text).out == joined);
        run({"-o", "out", "x", "y", "x"});
        EXPECT_TRUE(ReadFile(Path("out")) ==
                    ModelOutput({x.text, y.text, x.text}, utf8));
        run({"-o", "y", "x", "y"});
        EXPECT_TRUE(ReadFile(Path("y")) == joined);
        WriteFile(Path("x"), x.in_order);
        WriteFile(Path("y"), y.in_order);
        run({"--merge", "-o", "out", "x", "y"});
        EXPECT_TRUE(ReadFile(Path("out")) ==
                    ModelOutput({x.in_order, y.in_order}, utf8));
        if (HasFailure()) return;
      }
    }
  }
}

// Past the budget, the same ends after a text of three runs (a first, a
// middle and a last chunk, which holds the end): the runs give what the sort
// in memory gives, on one input and on two; each mode a case of its own, so
// that the two run side by side.
class TextEndRunsTest : public RunsTest,
                        public testing::WithParamInterface<bool> {};

TEST_P(TextEndRunsTest, RunsReadEveryEndAsTheSortInMemory) {
  if (Wrapped()) GTEST_SKIP() << "too many runs for the wrapper";
  const bool utf8 = GetParam();
  Shape shape;
  shape.utf8 = utf8;
  const std::string big = Dictionary(12 << 20, shape);
  std::vector<std::string> mode = {"--parallel=2"};
  if (utf8) mode.push_back("--utf8");
  auto sorted = [&](std::vector<std::string> args, const char* memory) {
    args.insert(args.begin(), mode.begin(), mode.end());
    if (memory) args.insert(args.begin(), memory);
    int runs = 0;
    const Outcome o = RunLogged(args, &runs);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(runs, memory ? 3 : 0);
    return ReadFile(Path("out"));
  };
  for (const EndShape& end : EndShapes()) {
    SCOPED_TRACE(end.name);
    WriteFile(Path("big"), big + end.text);
    WriteFile(Path("end"), end.text);
    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{"big"}, {"big", "end"}, {"end", "big"}}) {
      std::vector<std::string> args = {"-o", "out"};
      args.insert(args.end(), paths.begin(), paths.end());
      EXPECT_TRUE(sorted(args, "--memory=16M") == sorted(args, nullptr))
          << paths.size() << " paths, " << paths[0] << " first";
    }
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TextEndRunsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& mode) {
                           return mode.param ? "Utf8" : "Bytes";
                         });

}  // namespace
