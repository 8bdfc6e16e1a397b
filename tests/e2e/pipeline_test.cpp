// keysort as a filter and on inputs that cannot be measured: "-" reads
// standard input to its end and writes standard output, and pipes, FIFOs
// and /proc files are read whole, never taken for empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli_run.h"
#include "model_sort.h"

// The tests speak the tool's own names.
using namespace keysort;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kText = "beta=2\r\nALPHA=3\nalpha [x]\n_note=x\n\0z=0\n"s;

class PipelineTest : public CliTest {};

TEST_F(PipelineTest, StandardInputIsSortedToStandardOutput) {
  WriteFile(Path("in"), kText);
  const off_t partway = static_cast<off_t>(kText.find('\n') + 1);
  struct {
    const char* name;
    std::function<void()> stdin_from;
    std::string expected;
  } cases[] = {
      {"pipe", [] { StdinFromPipe(kText); }, ModelSort(kText)},
      {"redirected file", [&] { StdinFrom(Path("in")); }, ModelSort(kText)},
      {"file read partway", [&] { StdinFrom(Path("in"), partway); },
       ModelSort(kText.substr(partway))},
      {"empty pipe", [] { StdinFromPipe(""); }, "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Run({"-"}, c.stdin_from);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(o.out == c.expected) << o.out;
    EXPECT_EQ(Entries(), std::vector<std::string>{"in"});
  }
}

TEST_F(PipelineTest, AFileNamedDashIsSortedAsDotSlashDash) {
  WriteFile(Path("-"), "b\na");
  Outcome o = Run({"./-"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(ReadFile(Path("-.sort")), "a\nb\n");
}

TEST_F(PipelineTest, AFailedWriteToStandardOutputIsReported) {
  Outcome o = Run({"-"}, [] {
    StdinFromPipe("b\na\n");
    StdoutTo("/dev/full");
  });
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(
      o.err,
      "keysort: write failed: standard output: No space left on device\n");
}

// A descriptor closed on start is never taken by a file the run opens: a
// note or a message never lands in an output, and a closed standard stream
// still fails as a closed one.
TEST_F(PipelineTest, ClosedStandardStreamsReachNoFile) {
  if (Wrapped()) GTEST_SKIP() << "the wrapper takes closed descriptors itself";
  // UTF-8 in the default mode, for which a note is written.
  const std::string text = "\xD0\xB1\n\xD0\xB0\n";
  const std::string sorted = "\xD0\xB0\n\xD0\xB1\n";
  struct {
    const char* name;
    std::vector<int> closed;
    std::vector<std::string> args;
    int status;
    std::string err;             // where standard error is open
    std::string file, expected;  // what a file holds afterwards
  } cases[] = {
      {"in place, input and error closed",
       {0, 2},
       {"--in-place", "in"},
       0,
       "",
       "in",
       sorted},
      {"in place, all three closed",
       {0, 1, 2},
       {"--in-place", "in"},
       0,
       "",
       "in",
       sorted},
      {"into PATH.sort, output and error closed",
       {1, 2},
       {"in"},
       0,
       "",
       "in.sort",
       "\n" + sorted},
      {"standard output closed",
       {1},
       {"-"},
       2,
       "keysort: note: standard input looks like UTF-8; --utf8 sorts it by "
       "letters\nkeysort: write failed: standard output: Bad file descriptor\n",
       "in",
       text},
      {"standard input closed",
       {0},
       {"-"},
       2,
       "keysort: cannot read input: standard input: Bad file descriptor\n",
       "in",
       text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), text);
    Outcome o = Run(c.args, [&] {
      if (c.closed[0] != 0) StdinFrom(Path("in"));
      for (int fd : c.closed) close(fd);
    });
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_TRUE(ReadFile(Path(c.file)) == c.expected) << ReadFile(Path(c.file));
  }
}

// /proc files report a length of 0, and FIFOs none at all: both are read to
// their end.
TEST_F(PipelineTest, UnmeasuredInputsAreReadWhole) {
  const char kProcFile[] = "/proc/sys/kernel/ostype";
  fs::create_symlink(kProcFile, Path("proc"));
  Outcome o = Run({"proc"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::string text = ReadFile(kProcFile);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(ReadFile(Path("proc.sort")), ModelSort(text));

  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  Child child = Start({"fifo"});
  {
    int writer = open(Path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, kText.data(), kText.size()),
              static_cast<ssize_t>(kText.size()));
    close(writer);
  }
  o = Wait(child);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadFile(Path("fifo.sort")) == ModelSort(kText));
}

// An endless input of no line feed, one line that never ends, ends the run
// once the line passes what a chunk may hold, never hangs; an older output
// stays. (An endless input of lines ends when the temporary folder fills:
// runs_test.)
TEST_F(PipelineTest, AnEndlessInputIsRefused) {
#ifdef KEYSORT_SANITIZED
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  if (Wrapped())
    GTEST_SKIP() << "the wrapper needs more address space than the limit";
  fs::create_symlink("/dev/zero", Path("in"));
  WriteFile(Path("in.sort"), "old\n");
  Outcome limited = Run({"in"}, [] {
    rlimit as{256L << 20, 256L << 20};
    setrlimit(RLIMIT_AS, &as);
  });
  EXPECT_EQ(limited.status, 2);
  EXPECT_TRUE(std::regex_match(
      limited.err,
      std::regex("keysort: input too large: in: a line longer than [0-9]+ "
                 "MiB\n")))
      << limited.err;
  EXPECT_EQ(limited.out, "");
  EXPECT_EQ(ReadFile(Path("in.sort")), "old\n");
  EXPECT_TRUE(Temporaries().empty());
}

}  // namespace
