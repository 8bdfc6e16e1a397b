// --keys: the keyed lines' format, the order every engine gives them (GNU
// sort in memory, by external merge and by shards merged, SQLite), and a
// stream that never ends or never fits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using namespace std::string_literals;

const char* const kByteOrderMark = "\xEF\xBB\xBF";

class KeysTest : public CliTest {
 protected:
  static std::string WithoutReturns(const std::string& text) {
    std::string kept;
    for (char c : text)
      if (c != '\r') kept += c;
    return kept;
  }
  static bool StartsWithMark(const std::string& text) {
    return text.rfind(kByteOrderMark, 0) == 0;
  }

  // What `keysort --in-place` makes of `text`, as keyed lines give it: every
  // carriage return dropped, a line feed after the last line, and in UTF-8
  // no leading byte-order mark.
  std::string InPlaceOrder(const std::string& text, bool utf8) {
    WriteFile(Path("in-place"), text);
    std::vector<std::string> args = {"--in-place", "in-place"};
    if (utf8) args.insert(args.begin(), "--utf8");
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    std::string sorted = WithoutReturns(ReadFile(Path("in-place")));
    if (utf8 && StartsWithMark(WithoutReturns(text))) sorted.erase(0, 3);
    if (!sorted.empty() && sorted.back() != '\n') sorted += '\n';
    return sorted;
  }

  // The keyed lines of `text`, in "keyed".
  std::string Keyed(const std::string& text, bool utf8) {
    WriteFile(Path("in"), text);
    std::vector<std::string> args = {"--keys", "in"};
    if (utf8) args.insert(args.begin(), "--utf8");
    Outcome o = Run(args, [&] { StdoutTo("keyed"); });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    return ReadFile(Path("keyed"));
  }

  static std::string KeysCommand(bool utf8) {
    return std::string(KEYSORT_BIN) + (utf8 ? " --utf8 --keys" : " --keys");
  }

  std::string Shell(const std::string& command) {
    const std::string line = "cd '" + Path("") + "' && " + command;
    EXPECT_EQ(std::system(line.c_str()), 0) << command;
    return ReadFile(Path("sorted"));
  }
};

// Each keyed line cut after its second TAB.
std::string Lines(const std::string& keyed) {
  std::string lines;
  for (size_t at = 0; at < keyed.size();) {
    const size_t end = keyed.find('\n', at);
    const size_t line = keyed.find('\t', keyed.find('\t', at) + 1) + 1;
    lines.append(keyed, line, end + 1 - line);
    at = end + 1;
  }
  return lines;
}

// The keyed lines ordered by SQLite: key as text, number as integer, line as
// a blob, ORDER BY key, number.
std::string SqliteOrder(const std::string& keyed) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t(key TEXT, n INTEGER, line BLOB)", nullptr,
               nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert,
                     nullptr);
  for (size_t at = 0; at < keyed.size();) {
    const size_t end = keyed.find('\n', at);
    const size_t tab = keyed.find('\t', at);
    const size_t line = keyed.find('\t', tab + 1) + 1;
    sqlite3_bind_text(insert, 1, keyed.data() + at, tab - at, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, std::stoll(keyed.substr(tab + 1, 10)));
    sqlite3_bind_blob(insert, 3, keyed.data() + line, end + 1 - line,
                      SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
    at = end + 1;
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT line FROM t ORDER BY key, n", -1, &select,
                     nullptr);
  std::string lines;
  while (sqlite3_step(select) == SQLITE_ROW)
    lines.append(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                 sqlite3_column_bytes(select, 0));
  sqlite3_finalize(select);
  sqlite3_close(db);
  return lines;
}

// Random lines from pieces that reach every part of the order: key ends,
// 0 bytes, carriage returns, TABs, capitals, Cyrillic in the mode's
// encoding, keys past 100 characters that share their first 100, invalid
// UTF-8, and a leading byte-order mark.
std::string RandomText(std::mt19937& random, int lines, bool utf8) {
  const std::vector<std::string> bytes = {
      "a", "b",    "A",    "B",    "_",    "=",    "[",    "\0"s, "\r", "\t",
      " ", "\xC1", "\xE1", "\xC2", "\x9F", "\xA3", "\xFF", "z",   "ab"};
  const std::vector<std::string> characters = {"a",
                                               "B",
                                               "=",
                                               "[",
                                               "\0"s,
                                               "\r",
                                               "\t",
                                               "\xD1\x8F",
                                               "\xD0\xAF",
                                               "\xD1\x91",
                                               "\xE2\x82\xAC",
                                               "\xF0\x9D\x84\x9E",
                                               "\xFF",
                                               "\xC3",
                                               "\xE2\x82",
                                               "\xC2\x85",
                                               "_"};
  const auto& pieces = utf8 ? characters : bytes;
  std::string text = utf8 && random() % 2 ? kByteOrderMark : "";
  const std::string long_key(100, 'k');
  for (int i = 0; i < lines; ++i) {
    if (random() % 8 == 0) text += long_key;
    for (int n = random() % 7; n > 0; --n)
      text += pieces[random() % pieces.size()];
    text += random() % 10 ? "\n" : "\r\n";
  }
  if (random() % 2) text.pop_back();
  return text;
}

// A fuzz corpus file: its first byte chooses the mode, odd for UTF-8.
struct Sample {
  std::string name, text;
  bool utf8;
};

std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  for (const auto& e :
       std::filesystem::directory_iterator(KEYSORT_SORT_CORPUS)) {
    const std::string bytes = ReadFile(e.path());
    if (bytes.empty()) continue;
    samples.push_back({e.path().filename(), bytes.substr(1),
                       (static_cast<unsigned char>(bytes[0]) & 1) != 0});
  }
  std::mt19937 random(7);
  for (bool utf8 : {false, true})
    for (int lines : {1, 3, 200, 2000})
      samples.push_back({"random " + std::to_string(lines),
                         RandomText(random, lines, utf8), utf8});
  return samples;
}

TEST_F(KeysTest, EveryEngineSortsAsKeysortSortsInPlace) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name + (s.utf8 ? " --utf8" : ""));
    const std::string expected = InPlaceOrder(s.text, s.utf8);
    const std::string keyed = Keyed(s.text, s.utf8);
    EXPECT_EQ(Lines(Shell("LC_ALL=C sort keyed -o sorted")), expected);
    // An external merge, forced by a buffer far smaller than the input.
    std::filesystem::create_directory(Path("tmp"));
    EXPECT_EQ(Lines(Shell("LC_ALL=C sort -S 16K -T tmp keyed -o sorted")),
              expected);
    // Shards of the text keyed and sorted apart, merged by key alone; in
    // UTF-8 a shard must not begin with U+FEFF, which would be its mark.
    const bool later_mark = WithoutReturns(s.text).find(
                                "\n"s + kByteOrderMark) != std::string::npos;
    if (!(s.utf8 && later_mark)) {
      EXPECT_EQ(Lines(Shell("split -n l/3 in shard. && for f in shard.*; do " +
                            KeysCommand(s.utf8) +
                            " $f | LC_ALL=C sort > $f.keyed; done && LC_ALL=C "
                            "sort -m -s -t \"$(printf '\\t')\" -k1,1 "
                            "shard.*.keyed -o sorted && rm shard.*")),
                expected);
    }
    EXPECT_EQ(SqliteOrder(keyed), expected);
  }
}

TEST_F(KeysTest, KeyedLinesAreAsDocumented) {
  const std::string past_100 = std::string(101, 'a') + "b";
  std::string hundred_weights;
  for (int i = 0; i < 100; ++i) hundred_weights += "61";
  const struct {
    const char* name;
    bool utf8;
    std::string text, keyed;
  } cases[] = {
      {"weights, a TAB and a 0 byte in a key, an empty line", false,
       "b=1\r\nA\tx\0y[z\n\na\0\n"s,
       "62\t0000000001\tb=1\n"
       "6109780079\t0000000002\tA\tx\0y[z\n"
       "\t0000000003\t\n"
       "61\t0000000004\ta\0\n"s},
      {"a last line without its line feed", false, "a", "61\t0000000001\ta\n"},
      {"an empty text", false, "", ""},
      {"carriage returns alone", false, "\r", ""},
      {"one empty line", false, "\n", "\t0000000001\t\n"},
      {"a key past 100 bytes", false, past_100,
       hundred_weights + "\t0000000001\t" + past_100 + "\n"},
      {"KOI8-R and UTF-8 weights, an invalid byte, the mark dropped", true,
       "\xEF\xBB\xBF\xD1\x8F\xE2\x82\xAC\xFF=x\n",
       "a0ff0020acff1100ff\t0000000001\t\xD1\x8F\xE2\x82\xAC\xFF=x\n"},
      {"a mark past the start stays", true, "a\n\xEF\xBB\xBF",
       "61\t0000000001\ta\nff00feff\t0000000002\t\xEF\xBB\xBF\n"},
      {"a text of only the mark has no line", true, "\xEF\xBB\xBF", ""},
      {"the mark and one empty line", true, "\xEF\xBB\xBF\n",
       "\t0000000001\t\n"},
      {"a mark behind a carriage return is part of line 1", true,
       "\r\xEF\xBB\xBF"
       "b\na\n",
       "ff00feff62\t0000000001\t\xEF\xBB\xBF"
       "b\n61\t0000000002\ta\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Keyed(c.text, c.utf8), c.keyed);
  }
}

TEST_F(KeysTest, RefusesWhatItCannotDo) {
  WriteFile(Path("in"), "b\na\n");
  std::filesystem::create_directory(Path("folder"));
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--keys", "folder"},
       "keysort: cannot read input: folder: Is a directory\n"},
      {{"--keys", "missing"},
       "keysort: cannot open input: missing: No such file or directory\n"},
      {{"--keys", "--check", "in"},
       "keysort: --keys cannot be used with --check\n"},
      {{"--keys", "--in-place", "in"},
       "keysort: --keys cannot be used with --in-place\n"},
      {{"--unique", "in", "--keys"},
       "keysort: --keys cannot be used with --unique\n"},
      {{"--keys", "in", "in"},
       "keysort: --keys takes one path; extra "
       "operand: in\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
  EXPECT_EQ(ReadFile(Path("in")), "b\na\n");
  EXPECT_FALSE(std::filesystem::exists(Path("in.sort")));
  // Past a file-size limit, a failed write, not a signal.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "line" + std::to_string(i) + "\n";
  WriteFile(Path("many"), many);
  Outcome limited = Run({"--keys", "many"}, [&] {
    StdoutTo(Path("keyed").c_str());
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(limited.status, 2);
  EXPECT_EQ(limited.err,
            "keysort: write failed: standard output: File too large\n");
  // A wrapper would take the closed descriptor for a file of its own.
  if (Wrapped()) return;
  Outcome closed = Run({"--keys", "in"}, [] { close(1); });
  EXPECT_EQ(closed.status, 2);
  EXPECT_EQ(closed.err,
            "keysort: write failed: standard output: Bad file descriptor\n");
}

// Output keeps coming while the input stays open: what was read goes out
// before the next read waits.
TEST_F(KeysTest, StreamsAFifoThatStaysOpen) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  Child child = Start({"--keys", "fifo"});
  // Read and write, so that the open never waits for a reader that died.
  const int fifo = open(Path("fifo").c_str(), O_RDWR);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, "b\na", 3), 3);
  std::string out;
  for (int tries = 0; tries < 1000 && out.empty(); ++tries) {
    usleep(10000);
    out = ReadFile(child.out);
  }
  EXPECT_EQ(out, "62\t0000000001\tb\n");
  ASSERT_EQ(write(fifo, "\n", 1), 1);
  close(fifo);
  Outcome o = Wait(child);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "62\t0000000001\tb\n61\t0000000002\ta\n");
}

// A gigabyte through a pipe, in lines as long as a dictionary's and one of
// 64 MiB: its peak memory stays that of a small file.
TEST_F(KeysTest, MemoryStaysFlatOnAGigabyte) {
#if defined(KEYSORT_SANITIZED) || !defined(NDEBUG)
  GTEST_SKIP() << "a gigabyte is for the Release build";
#endif
  if (Wrapped()) GTEST_SKIP() << "a gigabyte is too slow under the wrapper";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    close(fds[0]);
    std::string block;
    for (int i = 0; block.size() < (1 << 16); ++i)
      block +=
          "headword" + std::to_string(i % 977) + "=a gloss of some length\n";
    const std::string long_line(64 << 20, 'x');
    for (long long done = 0; done < (1LL << 30); done += block.size()) {
      if (done == (512LL << 20) &&
          write(fds[1], long_line.data(), long_line.size()) < 0)
        _exit(1);
      if (write(fds[1], block.data(), block.size()) < 0) _exit(1);
    }
    _exit(0);
  }
  const pid_t keys = fork();
  if (keys == 0) {
    dup2(fds[0], 0);
    close(fds[0]);
    close(fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(KEYSORT_BIN, KEYSORT_BIN, "--keys", "-", nullptr);
    _exit(127);
  }
  close(fds[0]);
  close(fds[1]);
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(wait4(keys, &status, 0, &usage), keys);
  waitpid(writer, nullptr, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(usage.ru_maxrss, 32 << 10) << "peak KiB";
}

}  // namespace
