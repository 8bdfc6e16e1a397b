// Texts past 2 GiB and past 4 GiB, where a record's start needs 64 bits:
// sorted on one thread and on every one to the same bytes, checked, and
// holding the input's lines; and a text with more lines than record numbers
// reach, refused. Release builds only: each input is gigabytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_run.h"
#include "order/text.h"

// The tests speak the tool's own names.
using namespace keysort;

namespace {

constexpr int64_t k2GiB = int64_t{1} << 31;
constexpr int64_t k4GiB = int64_t{1} << 32;

// Dictionary lines: keys of Latin and KOI8-R letters, many sharing a
// prefix, "=" and a translation; `line` bytes long on average. Every
// mark in `marks` falls inside a line, so that lines cross it.
void WriteDictionary(const std::string& path, int64_t length, int line,
                     const std::vector<int64_t>& marks) {
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyz\xc1\xc2\xd7\xc7\xc4\xc5\xd6\xda\xc9\xca\xcb"
      "\xcc\xcd\xce\xcf\xd0\xd2\xd3\xd4\xd5\xc6";
  const int letters = sizeof kLetters - 1;
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Translations are cut from a pool of random letters.
  std::string pool(1 << 20, ' ');
  for (char& c : pool) c = kLetters[next() % letters];
  std::vector<char> block(64 << 20);
  size_t filled = 0;
  int64_t written = 0;
  std::string key, previous;
  size_t mark = 0;
  while (written < length) {
    // Half the keys go on from a prefix of the one before.
    const uint64_t r = next();
    key.assign(previous, 0, r % 2 ? r / 2 % (previous.size() + 1) : 0);
    const int extra = 1 + static_cast<int>(r >> 20) % 12;
    for (int i = 0; i < extra; ++i) key += kLetters[next() % letters];
    previous = key;
    std::string text = key + "=";
    const int room = std::max(2 * line - static_cast<int>(key.size()), 1);
    const uint64_t body = next() % room;
    text.append(pool, next() % (pool.size() - body), body);
    // A line that would end at or just before a mark goes on past it.
    const int64_t end = written + static_cast<int64_t>(text.size()) + 1;
    if (mark < marks.size() && end >= marks[mark] - 2 && end <= marks[mark] + 1)
      text += "xxxxxxxx";
    if (mark < marks.size() &&
        written + static_cast<int64_t>(text.size()) + 1 > marks[mark])
      ++mark;
    text += '\n';
    if (written + static_cast<int64_t>(text.size()) >= length)
      text.assign(length - written, 'z');  // the last line has no line feed
    if (filled + text.size() > block.size()) {
      ASSERT_EQ(fwrite(block.data(), 1, filled, out), filled);
      filled = 0;
    }
    memcpy(block.data() + filled, text.data(), text.size());
    filled += text.size();
    written += static_cast<int64_t>(text.size());
  }
  ASSERT_EQ(fwrite(block.data(), 1, filled, out), filled);
  ASSERT_EQ(fclose(out), 0);
}

// A file's bytes, mapped for reading.
class Mapped {
 public:
  explicit Mapped(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_size > 0) {
      size_ = static_cast<size_t>(info.st_size);
      void* at = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (at != MAP_FAILED) data_ = static_cast<const char*>(at);
      madvise(at, size_, MADV_SEQUENTIAL);
    }
    if (fd >= 0) close(fd);
  }
  ~Mapped() {
    if (data_) munmap(const_cast<char*>(data_), size_);
  }
  std::string_view View() const { return {data_ ? data_ : "", size_}; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// The lines of a text as a multiset: how many, and the sum of their hashes,
// the same in any order. A last line without a line feed counts as one with.
struct LineSum {
  int64_t lines = 0;
  uint64_t hashes = 0;
  bool operator==(const LineSum& other) const {
    return lines == other.lines && hashes == other.hashes;
  }
};

LineSum SumOfLines(const std::string& path) {
  Mapped file(path);
  const std::string_view text = file.View();
  LineSum sum;
  std::hash<std::string_view> hash;
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    sum.hashes += hash(text.substr(begin, end - begin));
    ++sum.lines;
    begin = end + 1;
  }
  return sum;
}

bool SameBytes(const std::string& a, const std::string& b) {
  Mapped first(a), second(b);
  return first.View() == second.View();
}

class LargeTest : public CliTest {
 protected:
  void SetUp() override {
#if defined(KEYSORT_SANITIZED) || !defined(NDEBUG)
    GTEST_SKIP() << "inputs of gigabytes are for the release build";
#endif
    if (Wrapped()) GTEST_SKIP() << "inputs of gigabytes are too slow there";
    CliTest::SetUp();
  }

  // Whether this machine holds a text of `length` bytes, its sort and two
  // outputs: memory for the text and its tables, disk for three copies.
  bool Holds(int64_t length) const {
    struct statvfs disk {};
    if (statvfs(dir_.c_str(), &disk) != 0) return false;
    const int64_t free_disk = static_cast<int64_t>(disk.f_bavail) *
                              static_cast<int64_t>(disk.f_frsize);
    return free_disk > 3 * length + (1L << 30) &&
           AvailableMemory() > 2 * length;
  }

  // What the kernel says memory has room for, page cache it can drop
  // included.
  static int64_t AvailableMemory() {
    FILE* info = fopen("/proc/meminfo", "r");
    if (!info) return 0;
    char name[64];
    long long kib = 0;
    int64_t available = 0;
    while (fscanf(info, "%63s %lld kB", name, &kib) == 2)
      if (strcmp(name, "MemAvailable:") == 0) available = kib * 1024;
    fclose(info);
    return available;
  }

  // Runs keysort with `args` and returns its status, its standard error in
  // *err, and its peak memory in bytes in *peak.
  int RunMeasured(const std::vector<std::string>& args, std::string* err,
                  int64_t* peak) {
    Child child = Start(args, [] { alarm(600); });
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(child.pid, &status, 0, &usage), child.pid);
    *err = ReadFile(child.err);
    std::filesystem::remove(child.out);
    std::filesystem::remove(child.err);
    *peak = usage.ru_maxrss * int64_t{1024};
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Sorts `in`, of `length` bytes, on one thread and by default, to the same
  // bytes and within the memory the text's records need, and checks the
  // result: in order, and the input's lines.
  void ExpectSortedOnOneThreadAndAll(int64_t length) {
    const std::string in = Path("in");
    const LineSum input = SumOfLines(in);
    const int64_t lines = input.lines;
    std::string err;
    int64_t peak = 0;
    ASSERT_EQ(RunMeasured({"--parallel=1", "in"}, &err, &peak), 0) << err;
    EXPECT_LE(peak, length + 24 * lines + (8 << 20));
    std::filesystem::rename(Path("in.sort"), Path("one.sort"));
    ASSERT_EQ(RunMeasured({"in"}, &err, &peak), 0) << err;
    EXPECT_LE(peak, length + 28 * lines + (16 << 20));
    EXPECT_TRUE(SameBytes(Path("in.sort"), Path("one.sort")));
    std::filesystem::remove(Path("one.sort"));
    EXPECT_EQ(Run({"--check", "in.sort"}).status, 0);
    EXPECT_TRUE(input == SumOfLines(Path("in.sort")));
  }
};

// Just over 2 GiB, a line across the mark and the last without a line
// feed, so that a check and a sort in place take the text whole too: on one
// thread and all, the check, standard input through a pipe, in place, and
// by UTF-8 characters.
TEST_F(LargeTest, JustOver2GiB) {
  const int64_t length = k2GiB + (1 << 20) + 7;
  WriteDictionary(Path("in"), length, 40, {k2GiB});
  ASSERT_FALSE(HasFatalFailure());
  ExpectSortedOnOneThreadAndAll(length);
  if (HasFatalFailure()) return;

  Outcome piped =
      Run({"-c", "cat in | " KEYSORT_BIN " - > piped"}, {}, "/bin/sh");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(SameBytes(Path("piped"), Path("in.sort")));
  std::filesystem::remove(Path("piped"));

  std::filesystem::copy_file(Path("in"), Path("utf8"));
  Outcome in_place = Run({"--in-place", "in"});
  EXPECT_EQ(in_place.status, 0) << in_place.err;
  EXPECT_TRUE(SameBytes(Path("in"), Path("in.sort")));
  std::filesystem::remove(Path("in"));
  std::filesystem::remove(Path("in.sort"));

  // KOI8-R bytes are not UTF-8: each weighs apart, as --utf8 says.
  Outcome utf8 = Run({"--utf8", "utf8"});
  EXPECT_EQ(utf8.status, 0) << utf8.err;
  EXPECT_EQ(Run({"--utf8", "--check", "utf8.sort"}).status, 0);
  EXPECT_TRUE(SumOfLines(Path("utf8")) == SumOfLines(Path("utf8.sort")));
}

// Over 4 GiB, where the machine holds it.
TEST_F(LargeTest, Over4GiB) {
  const int64_t length = k4GiB + (1 << 20) + 3;
  if (!Holds(length))
    GTEST_SKIP() << "this machine lacks the memory or disk for a 4 GiB text";
  WriteDictionary(Path("in"), length, 120, {k2GiB, k4GiB});
  ASSERT_FALSE(HasFatalFailure());
  ExpectSortedOnOneThreadAndAll(length);
}

// A text with more lines than record numbers reach sorts in runs, each of
// fewer lines; checked in chunks, it is in order, and in place it stays as
// it is.
TEST_F(LargeTest, MoreLinesThanRecordNumbersReachSortInRuns) {
  const int64_t length = k2GiB;
  if (!Holds(2 * length))
    GTEST_SKIP() << "this machine lacks the memory or disk for 2 GiB lines";
  {
    FILE* out = fopen(Path("in").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::vector<char> line_feeds(1 << 20, '\n');
    for (int64_t i = 0; i < length / (1 << 20); ++i)
      ASSERT_EQ(fwrite(line_feeds.data(), 1, line_feeds.size(), out),
                line_feeds.size());
    ASSERT_EQ(fclose(out), 0);
  }
  Outcome sorted = Run({"in"});
  EXPECT_EQ(sorted.status, 0) << sorted.err;
  // Every line is empty, and the final line feed starts one more.
  EXPECT_EQ(std::filesystem::file_size(Path("in.sort")),
            static_cast<uintmax_t>(length + 1));
  {
    Mapped file(Path("in.sort"));
    const std::string_view text = file.View();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), length + 1);
  }
  std::filesystem::remove(Path("in.sort"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--check", "in"}, {"--in-place", "in"}}) {
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << args[0] << o.err;
    EXPECT_EQ(o.err, "") << args[0];
  }
  EXPECT_EQ(std::filesystem::file_size(Path("in")),
            static_cast<uintmax_t>(length));
  EXPECT_TRUE(Temporaries().empty());
}

}  // namespace
