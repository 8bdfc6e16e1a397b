// keysort end to end: the built binary on fixtures, its edge cases, and its
// failure paths for real, each run in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "model_sort.h"

// The tests speak the tool's own names.
using namespace keysort;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST_F(CliTest, SortsTheFixtures) {
  int fixtures = 0;
  for (const auto& e : fs::directory_iterator(KEYSORT_DATA_DIR)) {
    if (e.path().extension() != ".in") continue;
    SCOPED_TRACE(e.path().filename());
    ++fixtures;
    EXPECT_EQ(Sort(ReadFile(e.path())), ReadFile(e.path().string() + ".sort"));
  }
  EXPECT_GT(fixtures, 0);
}

TEST_F(CliTest, EdgeCases) {
  const std::string k99(99, 'k'), k100(100, 'k');
  struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"empty file is one empty line", "", "\n"},
      {"no line feed", "abc", "abc\n"},
      {"final line feed adds an empty line", "b\na\n", "\na\nb\n"},
      {"empty keys first, in input order", "b\n=x\n\n[y\na\n=z",
       "=x\n\n[y\n=z\na\nb\n"},
      {"keys equal in 100 bytes tie",
       k100 + "b\n" + k100 + "a\n" + k99 + "b\n" + k99 + "a",
       k99 + "a\n" + k99 + "b\n" + k100 + "b\n" + k100 + "a\n"},
      {"Latin case ties", "Beta=1\nbeta=2\nBETA=3\nalpha",
       "alpha\nBeta=1\nbeta=2\nBETA=3\n"},
      {"Cyrillic case ties", "\xF1=1\n\xD1=2\n\xE1", "\xE1\n\xF1=1\n\xD1=2\n"},
      {"soft sign, yeru, hard sign", "\xDF\n\xD9\n\xD8", "\xD8\n\xD9\n\xDF\n"},
      {"CRLF line ends", "b\r\na\r\n", "\na\nb\n"},
      {"lone carriage return inside a line", "c\na\rb", "ab\nc\n"},
      {"carriage returns only end nothing", "b\ra\r", "ba\n"},
      {"0 byte weighs 0 and is written", "ab\0=1\nab=2\naa\0z"s,
       "aa\0z\nab\0=1\nab=2\n"s},
      {"0 byte inside a key", "ab\0z\nab\nab\0"s, "ab\nab\0\nab\0z\n"s},
      {"underscore before control bytes", "\002a\n_b\n\001c\nd",
       "_b\n\001c\n\002a\nd\n"},
      {"yo after ya, small before capital", "\xB3\n\xA3\n\xD1\n\xC5",
       "\xC5\n\xD1\n\xA3\n\xB3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sort(c.in), c.out);
  }
}

// More output than one block holds, of lines shorter and longer than one
// fixed-size copy, so that copies meet the block's end and the text's: the
// last line is short and has no line feed.
TEST_F(CliTest, ALargeInputMatchesTheModel) {
  std::mt19937 random(7);
  const std::string alphabet = "abcXYZ_=[\r\0\xC1\xE1\xD1"s;
  std::string input;
  while (input.size() < (5u << 20)) {
    size_t length = random() % 4 == 0 ? random() % 60 : random() % 18;
    for (size_t i = 0; i < length; ++i)
      input += alphabet[random() % alphabet.size()];
    input += '\n';
  }
  input += "ab";
  std::string sorted = Sort(input);
  EXPECT_EQ(sorted.size(),
            input.size() + 1 - std::count(input.begin(), input.end(), '\r'));
  EXPECT_TRUE(sorted == ModelSort(input)) << "differs from the model";
  ExpectSortedOnEachCrew({"--parallel=1", "--parallel=2", "--parallel=7"},
                         sorted);
}

// A file of many huge pages is read into a block that a crew faulted in
// first: every byte arrives, and the output is the one thread's.
TEST_F(CliTest, AnInputOfManyHugePagesIsReadWhole) {
  std::mt19937 random(5);
  std::string input;
  while (input.size() < (20u << 20)) {
    input += static_cast<char>('a' + random() % 26);
    input += std::to_string(random()) + "=" + std::to_string(random()) + "\n";
  }
  WriteFile(Path("in"), input);
  ASSERT_EQ(Run({"--parallel=1", "in"}).status, 0);
  const std::string one = ReadFile(Path("in.sort"));
  // The empty line behind the last line feed is a line too.
  ASSERT_EQ(one.size(), input.size() + 1);
  ExpectSortedOnEachCrew({"--parallel=3", "--parallel=16"}, one);
}

// A crew gathers the output in blocks of a few bytes a line: lines longer
// than such a block, and one longer than the writer's own, go out whole and
// in order on any crew.
TEST_F(CliTest, LinesLongerThanTheGatheringBlocks) {
  std::mt19937 random(11);
  auto line = [&](size_t length) {
    std::string text(1, "abcdefgh"[random() % 8]);
    while (text.size() < length) text += "xyz=["[random() % 5];
    return text + "\n";
  };
  std::string long_lines, one_huge;
  for (int i = 0; i < 600; ++i) long_lines += line(random() % 3000);
  for (int i = 0; i < 600; ++i) one_huge += line(i == 300 ? 3 << 20 : 12);
  for (const std::string* input : {&long_lines, &one_huge}) {
    WriteFile(Path("in"), *input);
    SCOPED_TRACE(std::to_string(input->size()) + " bytes");
    ExpectSortedOnEachCrew(
        {"--parallel=1", "--parallel=2", "--parallel=3", "--parallel=64"},
        ModelSort(*input));
  }
}

// A thread that cannot be made is no error: each step runs on the threads
// it has, down to the calling thread alone, with the same output.
TEST_F(CliTest, ThreadsThatCannotBeMadeAreDoneWithout) {
  std::mt19937 random(3);
  std::string input;
  while (input.size() < (2u << 20))
    input += std::string(1, 'a' + random() % 26) + std::to_string(random()) +
             (random() % 10 ? "\n" : "\r\n");
  WriteFile(Path("in"), input);
  ASSERT_EQ(Run({"--parallel=1", "in"}).status, 0);
  const std::string sorted = ReadFile(Path("in.sort"));
  WriteFile(Path("sorted"), sorted);
  WriteFile(Path("unsorted"), sorted + "a\n");
  // Refused from the first thread on, the second, and later ones.
  for (int first_refused : {1, 2, 5, 12, 30}) {
    SCOPED_TRACE("threads refused from the " + std::to_string(first_refused));
    auto refuse = [first_refused] {
      setenv("KEYSORT_FAIL_THREADS", std::to_string(first_refused).c_str(), 1);
    };
    Outcome sort = Run({"--parallel=8", "in"}, refuse, KEYSORT_FAILING_BIN);
    EXPECT_EQ(sort.status, 0) << sort.err;
    EXPECT_TRUE(ReadFile(Path("in.sort")) == sorted);
    EXPECT_EQ(
        Run({"--parallel=8", "--check", "sorted"}, refuse, KEYSORT_FAILING_BIN)
            .status,
        0);
    Outcome check = Run({"--parallel=8", "--check", "unsorted"}, refuse,
                        KEYSORT_FAILING_BIN);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(
        check.err,
        "keysort: unsorted:" +
            std::to_string(std::count(sorted.begin(), sorted.end(), '\n') + 1) +
            ": disorder: a\n");
  }
}

TEST_F(CliTest, NoArgumentPrintsUsage) {
  Outcome o = Run({});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "\n Input file missing");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(CliTest, Options) {
  Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(
      help.out.rfind("Usage: keysort [OPTION]... [--] PATH [PATH]...\n", 0), 0u)
      << help.out;
  EXPECT_EQ(help.err, "");

  Outcome version = Run({"--version", "ignored"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "keysort " KEYSORT_VERSION
                         "\nCopyright (c) 2026 the keysort authors\n"
                         "License: MIT\n");
  EXPECT_TRUE(Entries().empty());

  Outcome full = Run({"--help"}, [] {
    if (!freopen("/dev/full", "w", stdout)) _exit(126);
  });
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(
      full.err,
      "keysort: write failed: standard output: No space left on device\n");
}

// A report or message that cannot reach standard error makes the run a
// failure: the status says what the lost lines would have.
TEST_F(CliTest, AMessageThatCannotBeWrittenIsAFailure) {
  WriteFile(Path("in"), "b\na\n");
  WriteFile(Path("sorted"), "a\nb\n");
  auto to_full = [] {
    if (!freopen("/dev/full", "w", stderr)) _exit(126);
  };
  EXPECT_EQ(Run({"--check=all", "in"}, to_full).status, 2);
  EXPECT_EQ(Run({"--check", "in"}, to_full).status, 2);
  EXPECT_EQ(Run({"--bogus"}, to_full).status, 2);
  // Nothing said, nothing lost.
  EXPECT_EQ(Run({"--check", "sorted"}, to_full).status, 0);
  EXPECT_EQ(Run({"--check=quiet", "in"}, to_full).status, 1);
}

TEST_F(CliTest, OnlyExactOptionsAreOptions) {
  WriteFile(Path("--help"), "b\na");
  Outcome o = Run({"./--help"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(Path("--help.sort")), "a\nb\n");

  Outcome near = Run({"--Help"});
  EXPECT_EQ(near.status, 2);
  EXPECT_EQ(near.err,
            "keysort: unknown option: --Help\n"
            "Try 'keysort --help' for more information.\n");
}

TEST_F(CliTest, OnlyTheFirstArgumentIsUsed) {
  WriteFile(Path("a"), "y\nx");
  WriteFile(Path("b"), "q");
  Outcome o = Run({"a", "b", "c"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err,
            "keysort: extra operand ignored: b\n"
            "keysort: extra operand ignored: c\n");
  EXPECT_EQ(ReadFile(Path("a.sort")), "x\ny\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "a.sort", "b"}));
}

TEST_F(CliTest, ReplacesAnOlderOutput) {
  WriteFile(Path("in.sort"), "a much longer stale output\n");
  EXPECT_EQ(Sort("b\na"), "a\nb\n");
}

// Each failure: status 2, one line on standard error, no temporary file left,
// and an older output file untouched, or none made.
struct FailureCase {
  const char* name;
  std::function<void(const fs::path& input)> prepare;
  std::function<void()> limit;
  std::string err;
  std::string out = "";
};

class CliFailureTest : public CliTest {
 protected:
  void Expect(const FailureCase& c, const char* old_output,
              const std::vector<std::string>& args = {"in"}) {
    SCOPED_TRACE(c.name);
    if (old_output) WriteFile(Path("in.sort"), old_output);
    Outcome o = Run(args, c.limit);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, c.out);
    EXPECT_TRUE(Temporaries().empty());
    if (old_output) {
      EXPECT_EQ(ReadFile(Path("in.sort")), old_output);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(Path("in.sort"))));
    }
  }
};

// SIGXFSZ keeps its default action, which would kill a run that did not
// handle it.
void LimitFileSize() {
  signal(SIGXFSZ, SIG_DFL);
  rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(CliFailureTest, BeforeWriting) {
  const FailureCase cases[] = {
      {"missing input",
       [](const fs::path&) {},
       {},
       "keysort: cannot open input: in: No such file or directory\n"},
      {"directory as input",
       [](const fs::path& in) { fs::create_directory(in); },
       {},
       "keysort: cannot read input: in: Is a directory\n"},
      // Larger than memory, it sorts in runs, which hold no line longer
      // than a chunk.
      {"input larger than memory, one line",
       [](const fs::path& in) {
         WriteFile(in, "");
         fs::resize_file(in,
                         sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE) + 1);
       },
       {},
       "keysort: input too large: in: a line longer than 1024 MiB\n"},
  };
  for (const FailureCase& c : cases) {
    c.prepare(Path("in"));
    Expect(c, "old output\n");
    fs::remove(Path("in"));
    fs::remove(Path("in.sort"));
  }
}

TEST_F(CliFailureTest, OutOfMemory) {
#ifdef KEYSORT_SANITIZED
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  if (Wrapped())
    GTEST_SKIP() << "the wrapper needs more address space than the limit";
  WriteFile(Path("in"), "");
  fs::resize_file(Path("in"), 256L << 20);
  auto limit = [] {
    rlimit as{128L << 20, 128L << 20};
    setrlimit(RLIMIT_AS, &as);
  };
  WriteFile(Path("in.sort"), "old output\n");
  // A budget past the limit has the text read whole, and its block refused.
  Outcome o = Run({"--memory=1G", "in"}, limit);
  EXPECT_EQ(o.status, 2);
  // The library's own line names the refused request, the text at least, on
  // standard error before the run's message.
  long asked = 0, size = 0;
  int used = 0;
  ASSERT_EQ(
      sscanf(o.err.c_str(), " Error kallok %ld %ld\n%n", &asked, &size, &used),
      2)
      << o.err;
  EXPECT_EQ(o.err.substr(used),
            "keysort: cannot read input: in: out of memory\n");
  EXPECT_EQ(o.out, "");
  EXPECT_GE(asked * size, 256L << 20);
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_EQ(ReadFile(Path("in.sort")), "old output\n");
}

TEST_F(CliFailureTest, UnreadableInput) {
  WriteFile(Path("in"), "b\na\n");
  fs::permissions(Path("in"), fs::perms::none);
  if (!PermissionsApply()) GTEST_SKIP() << "root here cannot give them up";
  Expect({"unreadable",
          {},
          WithoutPermissionOverride,
          "keysort: cannot open input: in: Permission denied\n"},
         "old output\n");
}

// A sysfs attribute claims a whole page but holds a few bytes, just as a
// file that shrinks between its measuring and its reading does.
// A sysfs file reports a size of 4096 whatever it holds: it is read to its
// end, as a file of /proc is, by the sort, the check and standard input.
TEST_F(CliTest, APseudoFileIsReadWhole) {
  const char kOnline[] = "/sys/devices/system/cpu/online";
  std::error_code error;
  if (fs::file_size(kOnline, error) != 4096)
    GTEST_SKIP() << "no sysfs at /sys here";
  const std::string text = ReadFile(kOnline);
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.find('\n'), text.size() - 1) << "one line";
  fs::create_symlink(kOnline, Path("in"));
  Outcome sorted = Run({"in"});
  EXPECT_EQ(sorted.status, 0) << sorted.err;
  EXPECT_EQ(ReadFile(Path("in.sort")), "\n" + text);
  Outcome checked = Run({"--check", "in"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.err, "");
  Outcome piped = Run({"-"}, [&] { StdinFrom(kOnline); });
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "\n" + text);
}

TEST_F(CliFailureTest, EveryAllocationRefusedInTurn) {
  const std::string text = "b=2\r\nalpha [x]\n_a\n";
  const std::string sorted = "\n_a\nalpha [x]\nb=2\n";
  WriteFile(Path("in"), text);
  WriteFile(Path("sorted"), sorted);
  // Groups of two lines each, so that a crew of threads sorts them.
  const std::string grouped = "b=2\nb=1\na=2\na=1\nc=2\nc=1";
  const std::string grouped_sorted = "a=2\na=1\nb=2\nb=1\nc=2\nc=1\n";
  WriteFile(Path("grouped"), grouped);
  struct {
    const char* name;
    std::vector<std::string> args;
    std::function<void()> stdin_from;
  } cases[] = {
      {"sort", {"in"}, {}},
      {"a crew of three", {"--parallel=3", "grouped"}, {}},
      {"a value given apart", {"--parallel", "3", "grouped"}, {}},
      {"--utf8", {"--utf8", "in"}, {}},
      {"--check", {"--check", "sorted"}, {}},
      {"standard input", {"-"}, [&] { StdinFromPipe(text); }},
  };
  for (const auto& c : cases) {
    int refusals = 0;
    std::vector<std::string> messages;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(n));
      auto refuse = [&, n] {
        if (c.stdin_from) c.stdin_from();
        setenv("KEYSORT_FAIL_ALLOCATION", std::to_string(n).c_str(), 1);
      };
      Outcome o = Run(c.args, refuse, KEYSORT_FAILING_BIN);
      if (o.status == 0) {
        if (c.args[0] == "-") {
          EXPECT_EQ(o.out, sorted);
        } else if (c.args.back() == "grouped") {
          EXPECT_EQ(ReadFile(Path("grouped.sort")), grouped_sorted);
        } else if (c.args[0] != "--check") {
          EXPECT_EQ(ReadFile(Path("in.sort")), sorted);
        }
        break;
      }
      ++refusals;
      EXPECT_EQ(o.status, 2) << o.err;
      // The library's note, a line on standard error, and then the run's
      // one message; nothing in what standard output carries.
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err.rfind(" Error ", 0), 0u) << o.err;
      const std::string message = o.err.substr(o.err.find('\n') + 1);
      messages.push_back(message);
      EXPECT_EQ(message.rfind("keysort: ", 0), 0u) << o.err;
      EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << o.err;
      EXPECT_EQ(
          message.substr(message.size() - std::min<size_t>(message.size(), 16)),
          ": out of memory\n");
      EXPECT_EQ(Entries(),
                (std::vector<std::string>{"grouped", "in", "sorted"}));
      ASSERT_LT(n, 100) << "the run never succeeds";
    }
    // Every run takes at least its text and its record starts.
    EXPECT_GE(refusals, 2) << c.name;
    // The output's block is taken with the output, before the input is read:
    // no refusal comes once the lines are being written.
    for (const std::string& m : messages)
      EXPECT_EQ(m.find("write failed"), std::string::npos) << m;
    if (c.args[0] == "in") {
      EXPECT_NE(std::find(messages.begin(), messages.end(),
                          "keysort: cannot create output: in.sort: out of "
                          "memory\n"),
                messages.end());
    }
    fs::remove(Path("in.sort"));
    fs::remove(Path("grouped.sort"));
  }
}

// Keys that agree up to their end keep the sort's groups whole for every
// position, 100 bytes or 400 weight bytes deep; under a small stack the run
// still ends in order, where a limit that a one-line run survives is the
// control.
TEST_F(CliTest, DeepKeysNeedNoDeepStack) {
  if (Wrapped()) GTEST_SKIP() << "the wrapper needs a larger stack";
#ifdef KEYSORT_SANITIZED
  const rlim_t kStack = 512 << 10;
#else
  const rlim_t kStack = 128 << 10;
#endif
  auto small_stack = [kStack] {
    rlimit stack{kStack, kStack};
    setrlimit(RLIMIT_STACK, &stack);
  };
  WriteFile(Path("one"), "a\n");
  ASSERT_EQ(Run({"one"}, small_stack).status, 0) << "the control run";
  // Four-byte characters past KOI8-R, from U+1F600 on.
  auto grin = [](int k) {
    std::string ch = "\U0001F600";
    ch[3] = static_cast<char>(0x80 | k);
    return ch;
  };
  struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> prefixes;  // 99 characters each, in key order
    std::vector<std::string> lasts;     // the last characters, in key order
  } cases[] = {
      {"bytes", {"in"}, {}, {}},
      {"four-byte characters", {"--utf8", "in"}, {}, {}},
  };
  for (char c : {'k', 'm', 'p', 'q'})
    cases[0].prefixes.push_back(std::string(99, c));
  for (int k = 0; k < 4; ++k) {
    std::string prefix;
    for (int i = 0; i < 99; ++i) prefix += grin(k);
    cases[1].prefixes.push_back(prefix);
  }
  for (int k = 0; k < 26; ++k) {
    cases[0].lasts.push_back(std::string(1, 'a' + k));
    cases[1].lasts.push_back(grin(k + 1));
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in, sorted = "\n";
    for (int copy = 0; copy < 8; ++copy)
      for (auto prefix = c.prefixes.rbegin(); prefix != c.prefixes.rend();
           ++prefix)
        for (auto last = c.lasts.rbegin(); last != c.lasts.rend(); ++last)
          in += *prefix + *last + "=" + std::to_string(copy) + "\n";
    for (const std::string& prefix : c.prefixes)
      for (const std::string& last : c.lasts)
        for (int copy = 0; copy < 8; ++copy)
          sorted += prefix + last + "=" + std::to_string(copy) + "\n";
    WriteFile(Path("in"), in);
    // On one thread, and on four, each worker with a stack of its own.
    for (const char* threads : {"--parallel=1", "--parallel=4"}) {
      SCOPED_TRACE(threads);
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), threads);
      Outcome o = Run(args, small_stack);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_TRUE(ReadFile(Path("in.sort")) == sorted);
    }
  }
}

// A crew's arrays lie off the calling thread's stack: under a stack that one
// thread needs, 15 threads, 1024 asked for, and a check on a crew run as one
// thread does, byte for byte.
TEST_F(CliTest, ACrewNeedsNoMoreStackThanOneThread) {
  if (Wrapped()) GTEST_SKIP() << "the wrapper needs a larger stack";
#ifdef KEYSORT_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs a larger stack";
#endif
  std::string text;
  std::mt19937 random(5);
  for (int i = 0; i < (1 << 20) + 4096; ++i) {
    for (int n = 2 + random() % 6; n > 0; --n) text += 'a' + random() % 26;
    text += "=x\n";
  }
  WriteFile(Path("in"), text);
  ASSERT_EQ(Run({"--parallel=1", "in"}).status, 0);
  const std::string one_thread = ReadFile(Path("in.sort"));
  auto small_stack = [] {
    rlimit stack{64 << 10, 64 << 10};
    setrlimit(RLIMIT_STACK, &stack);
  };
  for (const char* threads : {"--parallel=15", "--parallel=1024"}) {
    SCOPED_TRACE(threads);
    fs::remove(Path("in.sort"));
    Outcome o = Run({threads, "in"}, small_stack);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(ReadFile(Path("in.sort")) == one_thread);
  }
  Outcome check = Run({"--parallel=15", "--check", "in.sort"}, small_stack);
  EXPECT_EQ(check.status, 0) << check.err;
}

// More than the output buffer holds, so the limit is met inside the loop;
// then less, so that only the final flush meets it; then many short lines
// in many groups, which a crew gathers while the first thread writes.
TEST_F(CliFailureTest, PastAFileSizeLimit) {
  std::string many;
  for (int i = 0; i < 20000; ++i)
    many += std::string(1, 'a' + i % 26) + std::to_string(i * 7919 % 20000) +
            "=line\n";
  const std::string inputs[] = {
      std::string(2 << 20, 'x') + "\n" + std::string(2 << 20, 'y'),
      std::string(4 << 10, 'x') + "\n" + std::string(4 << 10, 'y'), many};
  for (const std::string& input : inputs) {
    WriteFile(Path("in"), input);
    for (const char* threads : {"--parallel=1", "--parallel=4"}) {
      SCOPED_TRACE(std::to_string(input.size()) + " bytes, " + threads);
      Expect({"file size limit",
              {},
              LimitFileSize,
              "keysort: write failed: in.sort: File too large\n"},
             "old output\n", {threads, "in"});
    }
  }
}

}  // namespace
