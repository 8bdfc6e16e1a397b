// Texts past the memory budget: sorted in runs to the bytes the sort in
// memory gives, on one thread and on all, in both modes, from a file, a
// pipe and in place; checked in chunks; and every fault of the temporary
// folder, a signal or a change of the input leaving the output as it was
// and no run behind.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runs_fixture.h"
#include "sort/budget.h"

using namespace keysort;

namespace {

namespace fs = std::filesystem;

// A budget that forces one run (a line longer than the budget, which the
// run holds whole), two and seventeen, in both modes, with and without a
// final line feed, with --unique and an alphabet that ignores bytes: the
// sort in memory's bytes each time. Each case is a test of its own, so that
// they run side by side.
struct RunsCase {
  const char* name;
  std::function<std::string()> text;
  std::vector<std::string> options;
  int runs;
};

const Shape kUtf8Lines{true, true, 40};
const Shape kUnendedLines{false, false, 40};
const Shape kShortLines{false, true, 12};

const RunsCase kRunsCases[] = {
    {"ALineLongerThanTheBudget",
     [] { return std::string(20 << 20, 'a') + "=\n"; },
     {},
     1},
    {"TwoRuns", [] { return Dictionary(8 << 20, Shape{}); }, {}, 2},
    {"TwoRunsNoFinalLineFeed",
     [] { return Dictionary(8 << 20, kUnendedLines); },
     {},
     2},
    {"Utf8AndAByteOrderMark",
     [] { return Dictionary(8 << 20, kUtf8Lines); },
     {"--utf8"},
     2},
    {"Unique", [] { return Dictionary(8 << 20, Shape{}); }, {"--unique"}, 2},
    {"UniqueUtf8",
     [] { return Dictionary(8 << 20, kUtf8Lines); },
     {"--utf8", "--unique"},
     2},
    {"AnAlphabetThatIgnoresBytes",
     [] { return Dictionary(8 << 20, Shape{}) + "\xc1'\xc2=x\n"; },
     {"--alphabet=uk"},
     2},
    {"SeventeenRuns", [] { return Dictionary(43 << 20, kShortLines); }, {}, 17},
    {"SeventeenRunsUnique",
     [] { return Dictionary(43 << 20, kShortLines); },
     {"--unique"},
     17},
};

void PrintTo(const RunsCase& c, std::ostream* out) { *out << c.name; }

class RunsCaseTest : public RunsTest,
                     public testing::WithParamInterface<RunsCase> {};

TEST_P(RunsCaseTest, RunsGiveTheBytesOfTheSortInMemory) {
  WriteFile(Path("in"), GetParam().text());
  ExpectRunsGiveTheSortInMemory(GetParam().options, "--memory=16M",
                                GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunsCaseTest, testing::ValuesIn(kRunsCases),
                         [](const testing::TestParamInfo<RunsCase>& c) {
                           return std::string(c.param.name);
                         });

// Standard input through a pipe, of any length, sorts in runs to standard
// output; the text read before it passed the budget is the first chunk's.
TEST_F(RunsTest, APipeSortsInRuns) {
  for (const Shape& shape : {Shape{}, Shape{true, false, 30}}) {
    const std::string text = Dictionary(20 << 20, shape);
    WriteFile(Path("in"), text);
    const std::vector<std::string> mode =
        shape.utf8 ? std::vector<std::string>{"--utf8"}
                   : std::vector<std::string>{};
    std::vector<std::string> args = mode;
    args.push_back("in");
    ASSERT_EQ(Run(args).status, 0);
    args = mode;
    args.insert(args.end(), {"--memory=16M", "-"});
    int runs = 0;
    const Outcome piped = RunLogged(args, &runs, [&] { StdinFromPipe(text); });
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_GE(runs, 2);
    EXPECT_TRUE(piped.out == ReadFile(Path("in.sort"))) << "differs";
  }
}

// In place, a file past the budget that is in order stays as it is, CR LF
// and all; one out of order is sorted in runs as in memory, keeping the
// line end of its first line.
TEST_F(RunsTest, InPlaceChecksInChunksThenSortsInRuns) {
  const std::string text = "b=2\r\n" + Dictionary(12 << 20, Shape{});
  WriteFile(Path("in"), text);
  ASSERT_EQ(Run({"--in-place", "in"}).status, 0);
  const std::string sorted = ReadFile(Path("in"));
  ASSERT_NE(sorted.find("\r\n"), std::string::npos);
  WriteFile(Path("in"), text);
  int runs = 0;
  Outcome o = RunLogged({"--memory=16M", "--in-place", "in"}, &runs);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_GE(runs, 2);
  EXPECT_TRUE(ReadFile(Path("in")) == sorted) << "differs";
  struct stat before {};
  stat(Path("in").c_str(), &before);
  o = RunLogged({"--memory=16M", "--in-place", "in"}, &runs);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(runs, 0);
  struct stat after {};
  stat(Path("in").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
  EXPECT_TRUE(ReadFile(Path("in")) == sorted);
  EXPECT_TRUE(Temporaries().empty());
}

// --check past the budget reads in chunks, each starting with the line that
// ended the one before, and says what the check in memory says; --check=all
// past an explicit budget is refused before a byte is read, and without one
// it checks the text whole.
TEST_F(RunsTest, ACheckPastTheBudgetSaysWhatTheCheckInMemorySays) {
  const std::string body = Dictionary(12 << 20, Shape{});
  WriteFile(Path("in"), body);
  ASSERT_EQ(Run({"in"}).status, 0);
  std::string sorted = ReadFile(Path("in.sort")).substr(1);
  const size_t late = sorted.size() - 1000;
  const size_t line = sorted.find('\n', late) + 1;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"in order", sorted, {"--check"}},
      {"in order, quiet", sorted, {"--check=quiet"}},
      {"a late line out of order",
       sorted.substr(0, line) + "\xc1=early\n" + sorted.substr(line),
       {"--check"}},
      {"a duplicate",
       sorted.substr(0, line) + sorted.substr(line),
       {"--check", "--unique"}},
      {"a first line out of order", "\xda=last\n" + sorted, {"--check=quiet"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), c.text);
    std::vector<std::string> args = c.options;
    args.push_back("in");
    const Outcome whole = Run(args);
    args.insert(args.begin(), "--memory=16M");
    const Outcome chunked = Run(args);
    EXPECT_EQ(chunked.status, whole.status);
    EXPECT_EQ(chunked.err, whole.err);
  }
  const Outcome refused = Run({"--memory=16M", "--check=all", "in"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "keysort: cannot check: in: --check=all sorts the whole text, "
            "more than --memory allows\n");
  EXPECT_EQ(Run({"--check=all", "in"}).status, 1);
}

// The text that just fits the budget, its estimated peak the budget itself,
// sorts in memory; a byte more sorts in runs.
TEST_F(RunsTest, AtTheBudgetTheTextSortsInMemoryPastItInRuns) {
  constexpr int64_t kBudget = 16 << 20;
  constexpr int kLine = 40;  // bytes with the line feed
  const int64_t per_line = TableBytesPerLine(Purpose::kSort, false, false);
  // Peak: the text, a spare byte, the tables of its lines and of the empty
  // one after the final line feed, and the fixed bytes.
  const int64_t room = kBudget - kFixedBytes - 1 - per_line;
  const int64_t lines = room / (kLine + per_line);
  const int64_t rest = room - lines * (kLine + per_line);
  std::string text;
  for (int64_t i = 0; i < lines; ++i)
    text += "k" + std::to_string((i * 7919) % 100000) + "=" +
            std::string(kLine - 3 - std::to_string((i * 7919) % 100000).size(),
                        'x') +
            "\n";
  text.insert(0, std::string(rest, 'z'));
  ASSERT_EQ(static_cast<int64_t>(text.size()) + 1 + (lines + 1) * per_line +
                kFixedBytes,
            kBudget);
  for (const bool past : {false, true}) {
    SCOPED_TRACE(past ? "a byte past" : "at the budget");
    WriteFile(Path("in"), past ? "y" + text : text);
    int runs = -1;
    const Outcome o = RunLogged({"--memory=16M", "in"}, &runs);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(runs > 0, past) << runs << " runs";
  }
}

// Faults of the temporary folder: missing, not writable, full while the
// runs are written. Each is said with the folder's name and status 2, the
// older output untouched, nothing left beside it or in the folder.
TEST_F(RunsTest, TemporaryFolderFaultsLeaveTheOutputAsItWas) {
  WriteFile(Path("in"), Dictionary(12 << 20, Shape{}));
  const std::string folder = Folder();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> limit;
    std::string err;
  } cases[] = {
      {"missing",
       [&] { fs::remove(folder); },
       {},
       "keysort: cannot create temporary file: " + folder +
           ": No such file or directory\n"},
      {"not writable",
       [&] {
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
       },
       WithoutPermissionOverride,
       "keysort: cannot create temporary file: " + folder +
           ": Permission denied\n"},
      {"full while runs are written",
       {},
       [] {
         rlimit limit{8 << 20, 8 << 20};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       "keysort: cannot write temporary file: " + folder +
           ": File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.limit && c.name[0] == 'n' && !PermissionsApply()) continue;
    fs::create_directories(folder);
    if (c.prepare) c.prepare();
    WriteFile(Path("in.sort"), "old\n");
    const Outcome o =
        Run({"--memory=16M", "--temporary-directory=" + folder, "in"}, c.limit);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(ReadFile(Path("in.sort")), "old\n");
    EXPECT_TRUE(Temporaries().empty());
    if (fs::exists(folder)) {
      fs::permissions(folder, fs::perms::owner_all);
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
}

// An endless input of lines ends when the temporary folder fills, with
// nothing left.
TEST_F(RunsTest, AnEndlessInputOfLinesEndsWhenTheFolderFills) {
  const std::string folder = Folder();
  const Outcome o =
      Run({"--memory=16M", "--temporary-directory=" + folder, "-"}, [] {
        int fds[2];
        if (pipe(fds) != 0) _exit(126);
        if (fork() == 0) {
          close(fds[0]);
          std::string text;
          for (int i = 0; i < 4096; ++i) text += "key=line\n";
          while (write(fds[1], text.data(), text.size()) > 0) {
          }
          _exit(0);
        }
        close(fds[1]);
        dup2(fds[0], 0);
        close(fds[0]);
        rlimit limit{64 << 20, 64 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
      });
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "keysort: cannot write temporary file: " + folder +
                       ": File too large\n");
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(fs::is_empty(folder));
}

// The runs on another file system than the output, and a limit of open
// files too small for many: neither changes a byte, since the runs share
// one file.
TEST_F(RunsTest, AnyFolderAndFewOpenFilesGiveTheSameBytes) {
  WriteFile(Path("in"), Dictionary(24 << 20, Shape{false, true, 12}));
  ASSERT_EQ(Run({"in"}).status, 0);
  const std::string sorted = ReadFile(Path("in.sort"));
  struct stat here {
  }, shm{};
  stat(dir_.c_str(), &here);
  std::vector<std::string> folders = {Folder()};
  if (stat("/dev/shm", &shm) == 0 && shm.st_dev != here.st_dev &&
      access("/dev/shm", W_OK) == 0)
    folders.push_back("/dev/shm");
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    fs::remove(Path("in.sort"));
    const Outcome o =
        Run({"--memory=16M", "--temporary-directory=" + folder, "in"}, [] {
#ifdef KEYSORT_SANITIZED
          rlimit files{64, 64};  // the sanitizers keep files of their own
#else
          rlimit files{12, 12};
#endif
          setrlimit(RLIMIT_NOFILE, &files);
        });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(ReadFile(Path("in.sort")) == sorted) << "differs";
  }
}

// A signal while runs are written or read back ends the run by that signal
// and leaves nothing: no run in the folder, no output beside the input.
// SIGKILL cannot be handled: it too leaves nothing, since neither the runs
// nor the output being written have a name.
TEST_F(RunsTest, SignalsDuringTheRunsLeaveNothing) {
  WriteFile(Path("in"), Dictionary(12 << 20, Shape{}));
  const std::string folder = Folder();
  for (const char* point : {"write", "pread"})
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
      SCOPED_TRACE(std::string(point) + ", signal " + std::to_string(signal));
      bool held = false;
      const Child child =
          StartHeld({"--memory=16M", "--temporary-directory=" + folder, "in"},
                    point, &held);
      ASSERT_TRUE(held);
      SignalAndGoOn(child, signal);
      EXPECT_EQ(Wait(child).status, 128 + signal);
      EXPECT_TRUE(fs::is_empty(folder));
      EXPECT_TRUE(Temporaries().empty());
      EXPECT_FALSE(fs::exists(Path("in.sort")));
    }
}

// A file sorted in place that changes while its chunks are read is left as
// it now is.
TEST_F(RunsTest, InPlaceRefusesAFileThatChangedWhileRead) {
  WriteFile(Path("in"), Dictionary(12 << 20, Shape{}));
  bool held = false;
  const Child child =
      StartHeld({"--memory=16M", "--in-place", "in"}, "write", &held);
  ASSERT_TRUE(held);
  {
    FILE* in = fopen(Path("in").c_str(), "ab");
    fputs("added=while sorting\n", in);
    fclose(in);
  }
  const std::string changed = ReadFile(Path("in"));
  SignalAndGoOn(child, SIGCONT);
  const Outcome o = Wait(child);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "keysort: cannot replace input: in: changed while sorting\n");
  EXPECT_TRUE(ReadFile(Path("in")) == changed);
  EXPECT_TRUE(Temporaries().empty());
}

// A file of four times its budget sorts within the budget and 32 MiB.
TEST_F(RunsTest, AFileOfFourTimesItsBudgetStaysWithinIt) {
#ifdef KEYSORT_SANITIZED
  GTEST_SKIP() << "the sanitizers' own memory is not the sort's";
#endif
  if (Wrapped()) GTEST_SKIP() << "the wrapper's memory is not the sort's";
  constexpr int64_t kBudget = 16 << 20;
  WriteFile(Path("in"), Dictionary(4 * kBudget, Shape{false, true, 20}));
  // A child's peak counts what it held before its exec: this process's
  // pages, which go back first.
  malloc_trim(0);
  Child child = Start({"--memory=16M", "in"});
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(child.pid, &status, 0, &usage), child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << ReadFile(child.err);
  EXPECT_LE(usage.ru_maxrss * int64_t{1024}, kBudget + (32 << 20));
}

}  // namespace

namespace {

// The budgets a sweep takes: every 4 MiB from the least to 64 MiB in the
// release build, a few under the sanitizers and in a debug build.
std::vector<int> SweptBudgets() {
#if defined(KEYSORT_SANITIZED) || !defined(NDEBUG)
  return {20, 32};
#else
  std::vector<int> budgets;
  for (int mib = 16; mib <= 64; mib += 4) budgets.push_back(mib);
  return budgets;
#endif
}

// The most runs a text of `bytes` may take in `budget` bytes.
int MostRuns(int64_t bytes, int64_t budget) {
  return 4 * static_cast<int>((bytes + budget - 1) / budget) + 2;
}

}  // namespace

// Every road that reads past memory, over budgets a few times below the
// text and near it: two and three inputs into -o, --in-place and
// PATH.sort each take a handful of runs, never one a line, and give the
// bytes of the sort in memory; so do two address-space limits with no
// --memory.
TEST_F(RunsTest, EveryRoadTakesFewRunsAtEveryBudget) {
  if (Wrapped()) GTEST_SKIP() << "too many runs for the wrapper";
  const std::string text = Dictionary(24 << 20, Shape{});
  WriteFile(Path("a"), text);
  WriteFile(Path("b"), Dictionary(12 << 20, Shape{true, false}, 2));
  const int64_t two = static_cast<int64_t>(text.size()) * 2;
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* output;
    int64_t bytes;
  } roads[] = {
      {"-o with two inputs", {"-o", "out", "a", "a"}, "out", two},
      {"-o with three inputs",
       {"-o", "out", "a", "b", "a"},
       "out",
       two + (12 << 20)},
      {"--in-place", {"--in-place", "in"}, "in", int64_t{24} << 20},
      {"PATH.sort", {"in"}, "in.sort", int64_t{24} << 20},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    WriteFile(Path("in"), text);
    ASSERT_EQ(Run(road.args).status, 0);
    const std::string sorted = ReadFile(Path(road.output));
    auto expect_runs = [&](const std::vector<std::string>& budget,
                           int64_t bytes, const std::function<void()>& limit) {
      WriteFile(Path("in"), text);
      std::vector<std::string> args = budget;
      args.insert(args.end(), road.args.begin(), road.args.end());
      int runs = 0;
      const Outcome o = RunLogged(args, &runs, limit);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_LE(runs, MostRuns(road.bytes, bytes));
      EXPECT_TRUE(ReadFile(Path(road.output)) == sorted) << "differs";
    };
    for (int mib : SweptBudgets()) {
      SCOPED_TRACE(std::to_string(mib) + " MiB");
      expect_runs({"--memory=" + std::to_string(mib) + "M"}, int64_t{mib} << 20,
                  {});
    }
#if !defined(KEYSORT_SANITIZED) && defined(NDEBUG)
    // AddressSanitizer reserves more address space than these.
    for (long kib : {60000L, 100000L}) {
      SCOPED_TRACE("ulimit -v " + std::to_string(kib));
      // The runs' budget is half what the process can have.
      expect_runs({}, (int64_t{kib} << 10) / 4, [kib] {
        rlimit space{static_cast<rlim_t>(kib) << 10, static_cast<rlim_t>(kib)
                                                         << 10};
        setrlimit(RLIMIT_AS, &space);
      });
    }
#endif
    if (HasFailure()) return;
  }
}
