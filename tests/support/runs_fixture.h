// The texts and the fixture of the runs' tests: dictionaries that take
// many runs, and runs of the test build that say how many they began.
#ifndef KEYSORT_TESTS_SUPPORT_RUNS_FIXTURE_H_
#define KEYSORT_TESTS_SUPPORT_RUNS_FIXTURE_H_

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_run.h"

// What each text is made of.
struct Shape {
  bool utf8 = false;            // UTF-8 Cyrillic keys, a byte-order mark
  bool final_line_feed = true;  // the last line ends with one
  int line = 40;                // bytes a line on average
};

// A dictionary of about `bytes` bytes: keys drawn from few enough stems
// that equal keys stand in every run, some lines ending in CR LF, empty
// lines and keys ended by "[" among them.
inline std::string Dictionary(int64_t bytes, const Shape& shape,
                              uint64_t seed = 1) {
  static const char* const kKoi8[] = {"\xc1", "\xc2", "\xd7", "\xc7", "\xc4",
                                      "\xc5", "\xd6", "\xda", "\xa3", "_"};
  static const char* const kUtf8[] = {
      "\xd0\xb0", "\xd0\xb1", "\xd0\xb2", "\xd0\xb3", "\xd0\xb4",
      "\xd0\xb5", "\xd1\x91", "\xd0\x96", "\xd1\x8f", "_"};
  const char* const* letters = shape.utf8 ? kUtf8 : kKoi8;
  uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string text = shape.utf8 ? "\xef\xbb\xbf" : "";
  text.reserve(bytes + 256);
  while (static_cast<int64_t>(text.size()) < bytes) {
    const uint64_t r = next();
    if (r % 53 == 0) {
      text += r % 2 ? "\n" : "\r\n";
      continue;
    }
    const int key = 1 + static_cast<int>(r % 5);
    for (int i = 0; i < key; ++i) text += letters[next() % 10];
    if (r % 3 == 0) text += "abc"[next() % 3];
    text += r % 11 == 0 ? "[" : "=";
    const int body = static_cast<int>(next() % (2 * shape.line - 10));
    for (int i = 0; i < body; ++i) text += static_cast<char>('a' + next() % 26);
    text += r % 7 == 0 ? "\r\n" : "\n";
  }
  if (!shape.final_line_feed) text += "\xc1\xc1 the last line";
  return text;
}

class RunsTest : public CliTest {
 protected:
  // Runs the test build with `args`, and returns the runs it began in
  // *runs.
  Outcome RunLogged(const std::vector<std::string>& args, int* runs,
                    const std::function<void()>& limit = {}) {
    const std::string log = Path(".runs");
    std::filesystem::remove(log);
    Outcome o = Run(
        args,
        [&] {
          setenv("KEYSORT_RUN_LOG", log.c_str(), 1);
          if (limit) limit();
        },
        KEYSORT_FAILING_BIN);
    const std::string logged =
        std::filesystem::exists(log) ? ReadFile(log) : "";
    *runs = static_cast<int>(std::count(logged.begin(), logged.end(), '\n'));
    std::filesystem::remove(log);
    return o;
  }

  // Sorts "in" in memory, then within `memory` on one thread and on all,
  // expecting the same bytes, the same messages, and `runs` runs (at least
  // so many where `at_least`).
  void ExpectRunsGiveTheSortInMemory(const std::vector<std::string>& options,
                                     const std::string& memory, int runs,
                                     bool at_least = false) {
    SCOPED_TRACE(memory);
    std::vector<std::string> args = options;
    args.push_back("in");
    const Outcome whole = Run(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string sorted = ReadFile(Path("in.sort"));
    std::filesystem::remove(Path("in.sort"));
    for (const char* threads : {"--parallel=1", "--parallel=4"}) {
      SCOPED_TRACE(threads);
      std::vector<std::string> budgeted = {memory, threads};
      budgeted.insert(budgeted.end(), args.begin(), args.end());
      int made = 0;
      const Outcome o = RunLogged(budgeted, &made);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, whole.err);
      if (at_least)
        EXPECT_GE(made, runs);
      else
        EXPECT_EQ(made, runs);
      EXPECT_TRUE(ReadFile(Path("in.sort")) == sorted) << "differs";
      std::filesystem::remove(Path("in.sort"));
    }
    EXPECT_TRUE(Temporaries().empty());
  }

  // A temporary folder of the test's own, to see that runs leave nothing.
  std::string Folder() {
    const std::string folder = Path("tmp");
    std::filesystem::create_directories(folder);
    return folder;
  }
};

#endif  // KEYSORT_TESTS_SUPPORT_RUNS_FIXTURE_H_
