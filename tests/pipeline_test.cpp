// keysort as a filter and on inputs that cannot be measured: "-" reads
// standard input to its end and writes standard output, and pipes, FIFOs
// and /proc files are read whole, never taken for empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "model_sort.h"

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

// An endless input ends the run once it passes what memory or the size limit
// allows, never hangs; an older output stays.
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
  EXPECT_EQ(limited.err, "keysort: cannot read input: in: out of memory\n");
  EXPECT_EQ(limited.out.rfind("\n Error reallok ", 0), 0u) << limited.out;

  Outcome unlimited = Run({"in"});
  EXPECT_EQ(unlimited.status, 2);
  EXPECT_EQ(unlimited.err, "keysort: input too large: in: File too large\n");
  EXPECT_EQ(ReadFile(Path("in.sort")), "old\n");
  EXPECT_TRUE(Temporaries().empty());
}

}  // namespace
