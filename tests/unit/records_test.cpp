// The sort core: carriage returns, the line count, record cutting and key
// measuring, and the order checked against a deliberately simple model and
// the plain passes on generated inputs.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "crew/carriage_returns.h"
#include "crew/plan.h"
#include "crew/trace.h"
#include "crew/workers.h"
#include "model_sort.h"
#include "order/byte_keys.h"
#include "order/collation.h"
#include "order/cursor_keys.h"
#include "order/cut.h"
#include "order/key_mode.h"
#include "order/line_scan.h"
#include "order/short_ranges.h"
#include "order/text.h"
#include "order/text_ranges.h"
#include "order/utf8_keys.h"
#include "plain_sort.h"
#include "sort/misplaced.h"
#include "sorted_text.h"

// The tests speak the tool's own names.
using namespace keysort;

namespace {

using namespace std::string_literals;

// Sorts `input` the way keysort does, through the core alone.
std::string SortText(const std::string& input) {
  return SortedText(input).SortedLines();
}

// CountByFirstWeight in either mode.
int32_t CountLines(const std::string& data, int32_t length, bool utf8,
                   int32_t* first_counts) {
  const auto* text = reinterpret_cast<const unsigned char*>(data.data());
  if (utf8)
    return CountByFirstWeight(text, length,
                              Utf8Keys(kDefaultCollation, nullptr, nullptr),
                              first_counts);
  return CountByFirstWeight(text, length, ByteKeys(kDefaultCollation),
                            first_counts);
}

// Every carriage return goes, wherever it stands, and the text left is the
// same on any crew: one range, or a range a line and more crew than lines.
TEST(DropCarriageReturnsTest, RemovesEveryCarriageReturnOnAnyCrew) {
  struct {
    std::string in, kept;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb", "ab"},
      {"\r\r\r", ""},
      {"\r\n\r\n\r", "\n\n"},
      {"x\r\r\ny\rz\n", "x\nyz\n"},
      {"\0\r\0"s, "\0\0"s},
      {"a\n\r", "a\n"},
      {"\ra\r\n\rb\r\nc\r\rd\n\r\re\r", "a\nb\ncd\ne"},
  };
  for (const auto& c : cases) {
    for (int crew : {1, 2, 3, 7}) {
      SCOPED_TRACE(testing::PrintToString(c.in) + " on " +
                   std::to_string(crew));
      std::string data = c.in + "?";
      TextRanges ranges;
      const int64_t length =
          DropReturnsOnCrew(reinterpret_cast<unsigned char*>(data.data()),
                            static_cast<int64_t>(c.in.size()), crew, &ranges);
      EXPECT_EQ(data.substr(0, length), c.kept);
      EXPECT_EQ(data[length], '\n') << "the last record's end";
      EXPECT_EQ(ranges.count, 0);
    }
  }
}

// n line feeds make n + 1 records, each counted under the weight its first
// position carries: 0 for a key that has ended, else in the default mode the
// byte's weight plus one, and in UTF-8 the first weight byte.
TEST(CountLinesTest, CountsLineFeedsAndFirstWeights) {
  SC_init();
  struct {
    std::string text;
    bool utf8;
    int line_feeds;
    std::vector<std::pair<int, int>> first;  // weight, records
  } cases[] = {
      {"", false, 0, {{0, 1}}},
      {"abc", false, 0, {{'a' + 1, 1}}},
      {"b\nB\n", false, 2, {{'b' + 1, 2}, {0, 1}}},
      {"=x\n[y\n\0z\n_\n\x01"s, false, 4, {{0, 2}, {1, 1}, {2, 2}}},
      {"\0\0=z\n\0\0\n\0\0\x01"s, false, 2, {{0, 2}, {1, 1}}},
      {"\xE1\n\xC1\n\x80", false, 2, {{129, 3}}},
      {"\xD0\xB0\n\xD0\x90", true, 1, {{128, 2}}},
      {"\xCE\xBB\n\xFF", true, 1, {{255, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string data = c.text + "\n";
    std::vector<int32_t> counts(kCounterCount), expected(kCounterCount);
    for (auto [weight, records] : c.first) expected[weight] = records;
    EXPECT_EQ(CountLines(data, static_cast<int32_t>(c.text.size()), c.utf8,
                         counts.data()),
              c.line_feeds);
    EXPECT_EQ(counts, expected);
  }
}

// Texts of every length up to a few 64-byte blocks, line feeds anywhere:
// the count and the first weights agree with each line read on its own.
TEST(CountLinesTest, AgreesWithEachLineReadAlone) {
  SC_init();
  std::mt19937 random(11);
  const std::string alphabet = "\n\n\nAb=[\0_\xC1"s;
  for (size_t length = 0; length < 200; ++length) {
    for (int trial = 0; trial < 10; ++trial) {
      std::string text;
      for (size_t i = 0; i < length; ++i)
        text += alphabet[random() % alphabet.size()];
      std::vector<int32_t> counts(kCounterCount), expected(kCounterCount);
      int line_feeds = 0;
      for (size_t begin = 0;; ++line_feeds) {
        size_t line_feed = text.find('\n', begin);
        std::string key = text.substr(begin, line_feed - begin);
        key = key.substr(
            0, std::min<size_t>(key.find_first_of("=["), kMaxKeyLength));
        while (!key.empty() && key.back() == 0) key.pop_back();
        ++expected[key.empty() ? 0
                               : SC[static_cast<unsigned char>(key[0])] + 1];
        if (line_feed == std::string::npos) break;
        begin = line_feed + 1;
      }
      SCOPED_TRACE(testing::PrintToString(text));
      std::string data = text + "\n";
      ASSERT_EQ(
          CountLines(data, static_cast<int32_t>(length), false, counts.data()),
          line_feeds);
      ASSERT_EQ(counts, expected);
    }
  }
}

TEST(CutRecordsTest, StartsAndKeyLengths) {
  const std::string k100(100, 'k');
  struct {
    std::string text;
    std::vector<int32_t> start, key_length;
  } cases[] = {
      {"", {0}, {0}},
      {"abc", {0}, {3}},
      {"ab\n", {0, 3}, {2, 0}},
      {"\n\n", {0, 1, 2}, {0, 0, 0}},
      {"beta=2\nalpha [x]\n[s]", {0, 7, 17}, {4, 6, 0}},
      {"=x\n a=", {0, 3}, {0, 2}},
      {"a\0b=c"s, {0}, {3}},
      {"ab\0\0=c\n\0"s, {0, 7}, {2, 0}},
      {k100 + "z\nq", {0, 102}, {100, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string data = c.text + "\n";
    int32_t count = static_cast<int32_t>(c.start.size());
    std::vector<int32_t> start(count, -1), key_length(count, -1);
    Records records{reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int32_t>(c.text.size()), count, start.data(),
                    key_length.data()};
    SC_init();
    CutRange(&records, ByteKeys(kDefaultCollation),
             static_cast<FirstSplit*>(nullptr), 0, count, 0);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(key_length, c.key_length);
  }
}

// Random text biased toward the bytes that matter to the sort.
std::string Generate(std::mt19937& rng) {
  static const std::string kSpecial = "==[[\r\r\n\n\n\n\0__ \x01\x02"s;
  static const std::string kLetters =
      "abcxyzABCXYZ\xC1\xE1\xD1\xF1\xD8\xD9\xDF\xF8\xF9\xFF\xA3\xB3\x80\xA0"
      "\x9F";
  std::uniform_int_distribution<int> length(0, 400), pick(0, 99),
      long_key(90, 140);
  std::string text;
  for (int i = length(rng); i > 0; --i) {
    int roll = pick(rng);
    if (roll < 25) {
      text += kSpecial[rng() % kSpecial.size()];
    } else if (roll < 90) {
      text += kLetters[rng() % kLetters.size()];
    } else if (roll < 92) {
      text += std::string(long_key(rng), kLetters[rng() % 3]);
    } else {
      text += static_cast<char>(rng() % 256);
    }
  }
  return text;
}

TEST(SortRecordsTest, WorkedExample) {
  EXPECT_EQ(
      SortText("beta=2\nALPHA=3\nalpha [x]\n_note=x\nalpha=1\n[section]\n"),
      "[section]\n\n_note=x\nALPHA=3\nalpha=1\nalpha [x]\nbeta=2\n");
}

TEST(SortRecordsTest, MatchesTheModel) {
  std::mt19937 rng(20261222);
  for (int i = 0; i < 400; ++i) {
    std::string input = Generate(rng);
    SCOPED_TRACE(testing::PrintToString(input));
    const std::string sorted = SortText(input);
    ASSERT_EQ(sorted, ModelSort(input));
    ASSERT_EQ(CheckedDisorder(sorted), 0) << "the check agrees with the sort";
  }
}

// Groups of a split just below, at and above the size that is ranked
// (kShortRange), whose keys share a prefix ending at each position of the
// first two packs and go on past the next pack boundary in runs of equal
// packs: every depth from which a split ranks its short groups ahead and
// fetches their runs' next text, against the plain passes, on one thread
// and on a crew.
TEST(SortRecordsTest, ShortGroupsAroundTheRankedSize) {
  std::mt19937 rng(23);
  for (int32_t size : {1, 2, kShortRange - 1, kShortRange, kShortRange + 1}) {
    for (int shared = 0; shared <= 2 * kPackWeights; ++shared) {
      SCOPED_TRACE("groups of " + std::to_string(size) + ", prefix " +
                   std::to_string(shared));
      std::string text;
      for (int g = 0; g < 30; ++g) {
        const std::string key = std::string(shared, 'p') +
                                "abcdefghij"[g % 10] +
                                std::string(g % 3 + 6, 'q');
        for (int r = 0; r < size; ++r) {
          text += key;
          for (int k = rng() % 4; k > 0; --k) text += "aZ_\0"[rng() % 4];
          text += rng() % 5 ? "=x\n" : "\n";
        }
      }
      SortedText cut(text);
      const std::vector<int32_t> order = cut.SortedOrder();
      ASSERT_EQ(order, PlainSortRecords(cut.records()));
      ASSERT_EQ(SortedText(text, false, 4).SortedOrder(), order);
    }
  }
}

// The same order on any number of threads, in both modes: on generated
// inputs, and on inputs whose first groups are very unequal.
TEST(SortRecordsTest, TheSameOrderOnAnyNumberOfThreads) {
  std::mt19937 rng(19);
  std::vector<std::string> inputs;
  for (int i = 0; i < 40; ++i) inputs.push_back(Generate(rng));
  std::string most_in_one, all_equal, one_line = "only", long_prefix;
  for (int i = 0; i < 20000; ++i) {
    most_in_one += (i % 50 ? "k" : "a") + std::to_string(rng() % 1000) + "\n";
    all_equal += "x=" + std::to_string(i) + "\n";
    // One group that splits position by position past its first pack.
    long_prefix += "headwordprefix" + std::to_string(rng() % 5000) + "\n";
  }
  // Lines so short that one thread counts them, and yet so many, in groups
  // so even, that the default sorts them on a crew of two.
  std::string tiny_lines;
  for (int i = 0; i < 2 * kRecordsPerThread; ++i)
    tiny_lines += i % 5 ? std::string(1, "_bcde"[i % 5]) + "\n" : "\n";
  inputs.insert(inputs.end(),
                {most_in_one, all_equal, one_line, long_prefix, tiny_lines});
  for (bool utf8 : {false, true}) {
    for (const std::string& input : inputs) {
      SCOPED_TRACE(testing::PrintToString(input.substr(0, 60)));
      const std::vector<int32_t> one = SortedText(input, utf8, 1).SortedOrder();
      for (int threads : {2, 3, 7, 64, 0})
        ASSERT_EQ(SortedText(input, utf8, threads).SortedOrder(), one)
            << threads << " threads, utf8 " << utf8;
    }
  }
}

// Words of which `large` first letters each begin `share` of the lines and
// twenty others the rest, evenly, enough for a default crew of eight.
std::string FewLettersBeginMost(int large, double share, std::mt19937* rng) {
  const int lines = 8 * kRecordsPerThread + 1000;
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const double at = std::uniform_real_distribution<>(0, 1)(*rng);
    const int letter = at < large * share
                           ? static_cast<int>(at / share)
                           : large + static_cast<int>((*rng)() % 20);
    text += static_cast<char>('a' + letter);
    for (int k = 0; k < 6; ++k) text += static_cast<char>('a' + (*rng)() % 26);
    text += "=" + std::to_string(i) + "\n";
  }
  return text;
}

// Whether the sort of `text` on the default plan of `cpus` CPUs split its
// parts on the crew, as its timeline tells.
bool SplitOnTheCrew(const std::string& text, int cpus,
                    std::vector<int32_t>* order) {
  StartTrace();
  *order = SortedText(text, PlanThreads(0, cpus)).SortedOrder();
  g_tracing = false;
  FILE* trace = tmpfile();
  WriteTrace(trace);
  rewind(trace);
  char line[256];
  bool split = false;
  while (fgets(line, sizeof line, trace))
    split |= strstr(line, "\tcrew split\t") != nullptr;
  fclose(trace);
  return split;
}

// Where a few first letters begin most words, fewer than half of a
// default crew's first parts fit in the scratch, and the parts are split
// on the crew until all do; where half fit, they are not. Either way the
// order is the one thread's.
TEST(SortRecordsTest, PartsSplitOnTheCrewAroundHalfTheCrew) {
  std::mt19937 rng(5);
  const struct {
    const char* name;
    int large;
    double share;
    bool split;
  } cases[] = {
      {"three letters of 12 % fit three of eight workers", 3, 0.12, true},
      {"four letters of 9 % fit four of eight", 4, 0.09, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = FewLettersBeginMost(c.large, c.share, &rng);
    std::vector<int32_t> order;
    EXPECT_EQ(SplitOnTheCrew(text, 8, &order), c.split);
    EXPECT_EQ(order, SortedText(text, false, 1).SortedOrder());
  }
}

// A crew checks in chunks: the first disorder is found wherever it lies,
// and before any later one, on any number of threads.
TEST(CheckRecordsTest, TheSameDisorderOnAnyNumberOfThreads) {
  std::vector<std::string> lines;
  for (int i = 0; i < 30000; ++i) {
    char line[16];
    snprintf(line, sizeof line, "k%06d=x\n", i);
    lines.push_back(line);
  }
  auto text_with_swaps = [&](std::initializer_list<int> swaps) {
    std::vector<std::string> swapped = lines;
    for (int at : swaps) std::swap(swapped[at], swapped[at + 1]);
    std::string text;
    for (const std::string& line : swapped) text += line;
    return text;
  };
  const struct {
    std::string text;
    int32_t disorder;
  } cases[] = {
      {text_with_swaps({}), 0},
      {text_with_swaps({0}), 2},
      {text_with_swaps({29998}), 30000},
      {text_with_swaps({15000}), 15002},
      // Where chunks start on two and on three threads.
      {text_with_swaps({3749}), 3751},
      {text_with_swaps({2499}), 2501},
      {text_with_swaps({20000, 7000, 25000}), 7002},
  };
  for (const auto& c : cases) {
    for (int threads : {1, 2, 3, 7, 64, 0})
      EXPECT_EQ(CheckedDisorder(c.text, false, threads), c.disorder)
          << threads << " threads";
  }
}

// A crew counts the lines of a text without carriage returns as it stands
// and drops them first from any other: one in only the first or only the
// last range, or as the last byte, ends up where one thread puts it.
TEST(SortRecordsTest, CarriageReturnsInAnyRangeOnAnyCrew) {
  std::string lines;
  for (int i = 0; i < 5000; ++i)
    lines += std::string(1, 'a' + i * 7 % 26) + std::to_string(i) + "=x\n";
  const std::string inputs[] = {"\r" + lines, lines + "z\rq\n", lines + "\r",
                                "b\r\na\r\n" + lines};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(testing::PrintToString(input.substr(input.size() - 8)));
    const std::string sorted = ModelSort(input);
    for (int threads : {1, 2, 7, 64}) {
      SortedText cut(input, false, threads);
      ASSERT_EQ(cut.Lines(cut.SortedOrder()), sorted) << threads << " threads";
    }
  }
}

// On one CPU the default starts no thread, whatever the input's size; and
// a small input gets one thread wherever it runs.
TEST(DefaultThreadsTest, OneCpuOrASmallInputMeansOneThread) {
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int on_one = DefaultThreads(1 << 30);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(on_one, 1);
  EXPECT_EQ(DefaultThreads(kRecordsPerThread - 1), 1);
  EXPECT_GE(DefaultThreads(1 << 30), 1);
}

// Each step's threads, just below and above each of the plan's bounds.
TEST(DefaultThreadsTest, ThePlanGivesEachStepItsThreads) {
  const ThreadPlan by_default = PlanThreads(0, 6);
  const ThreadPlan asked = PlanThreads(1024);
  EXPECT_EQ(asked.Most(), kMaxRanges);
  EXPECT_EQ(by_default.Most(), 6);
  struct {
    int64_t length;
    int by_default, asked;
  } texts[] = {{0, 1, kMaxRanges},
               {kBytesPerCountThread - 1, 1, kMaxRanges},
               {kBytesPerCountThread, 2, kMaxRanges},
               {5 * int64_t{kBytesPerCountThread} - 1, 5, kMaxRanges},
               {5 * int64_t{kBytesPerCountThread}, 6, kMaxRanges},
               {int64_t{1} << 40, 6, kMaxRanges}};
  for (const auto& t : texts) {
    EXPECT_EQ(by_default.ForText(t.length), t.by_default) << t.length;
    EXPECT_EQ(asked.ForText(t.length), t.asked) << t.length;
  }
  struct {
    int32_t records, largest;
    int by_default, asked;
  } sorts[] = {{1 << 30, 1, 1, 1},
               {2 * kRecordsPerThread - 1, 2, 1, kMaxRanges},
               {2 * kRecordsPerThread, 2, 2, kMaxRanges},
               {1 << 30, 1 << 20, 6, kMaxRanges}};
  for (const auto& t : sorts) {
    EXPECT_EQ(by_default.ForSort(t.records, t.largest), t.by_default)
        << t.records;
    EXPECT_EQ(asked.ForSort(t.records, t.largest), t.asked) << t.records;
  }
  // The fault-in alone takes more threads than there are ranges, and none
  // where one would do it.
  EXPECT_EQ(asked.ForFaultIn(kCrewFaultPages - 1), 0);
  EXPECT_EQ(asked.ForFaultIn(kCrewFaultPages), kCrewFaultPages);
  EXPECT_EQ(asked.ForFaultIn(1 << 20), kMaxWorkers);
  EXPECT_EQ(by_default.ForFaultIn(1 << 20), 6);
  EXPECT_EQ(PlanThreads(1).ForFaultIn(1 << 20), 0);
  EXPECT_EQ(PlanThreads(0).Most(), std::min(CpuLimit(), kMaxRanges));
  // The first touch: none on one thread, else the larger crew.
  EXPECT_EQ(by_default.ForTouch(1, 1), 0);
  EXPECT_EQ(by_default.ForTouch(1, 2), 2);
  EXPECT_EQ(by_default.ForTouch(3, 2), 3);
  // The sort's scratch: by default at most three eighths of the records
  // past the largest group, a group just in or just out at each step;
  // asked for, every worker's group.
  const int32_t sizes[kWeightCount] = {40, 30, 20, 10};
  EXPECT_EQ(by_default.ForScratch(sizes, 4, 100), 40);
  EXPECT_EQ(by_default.ForScratch(sizes, 4, 186), 40);
  EXPECT_EQ(by_default.ForScratch(sizes, 4, 187), 70);
  EXPECT_EQ(by_default.ForScratch(sizes, 4, 239), 70);
  EXPECT_EQ(by_default.ForScratch(sizes, 4, 240), 90);
  EXPECT_EQ(PlanThreads(4).ForScratch(sizes, 4, 100), 100);
  EXPECT_EQ(by_default.ForScratch(sizes, 1, 1000), 40);
  // The workers whose first parts the scratch holds, one at least.
  EXPECT_EQ(by_default.ForFirstParts(4, sizes, 4, 69), 1);
  EXPECT_EQ(by_default.ForFirstParts(4, sizes, 4, 70), 2);
  EXPECT_EQ(by_default.ForFirstParts(4, sizes, 4, 100), 4);
  EXPECT_EQ(by_default.ForFirstParts(4, sizes, 2, 100), 2);
  EXPECT_EQ(by_default.ForFirstParts(4, sizes, 4, 10), 1);
  // The write: a gatherer a slot beside the writer, no more than the sort
  // took or the chunks need.
  EXPECT_EQ(by_default.ForWrite(6, 8, 100), 6);
  EXPECT_EQ(by_default.ForWrite(15, 8, 100), 8);
  EXPECT_EQ(by_default.ForWrite(15, 8, 3), 4);
}

// A cgroup's CPU quota, v2 or v1, read from a tree made to look like
// /sys/fs/cgroup: rounded up, the smaller where both set one.
TEST(DefaultThreadsTest, CgroupQuotas) {
  char pattern[] = "/tmp/keysort-cgroup-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  auto put = [&](const std::string& file, const std::string& text) {
    std::filesystem::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  };
  put("a/cpu.max", "150000 100000\n");
  put("none/cpu.max", "max 100000\n");
  put("cpu,cpuacct/b/cpu.cfs_quota_us", "250000\n");
  put("cpu,cpuacct/b/cpu.cfs_period_us", "100000\n");
  put("cpu,cpuacct/unset/cpu.cfs_quota_us", "-1\n");
  put("cpu,cpuacct/unset/cpu.cfs_period_us", "100000\n");
  put("cpuacct/c/cpu.cfs_quota_us", "100000\n");
  put("cpuacct/c/cpu.cfs_period_us", "100000\n");
  const struct {
    const char* self;
    int cpus;
  } cases[] = {
      {"0::/a\n", 2},
      {"0::/none\n", INT_MAX},
      {"3:cpu,cpuacct:/b\n", 3},
      {"3:cpu,cpuacct:/unset\n", INT_MAX},
      {"5:memory:/x\n3:cpu,cpuacct:/b\n0::/a\n", 2},
      {"3:cpu,cpuacct:/b\n0::/none", 3},
      {"2:cpuacct:/c\n", INT_MAX},  // not the cpu controller
      {"0::/missing\n", INT_MAX},
      {"", INT_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CgroupQuotaCpus(pattern, c.self), c.cpus) << c.self;
  std::filesystem::remove_all(root);
}

// Many lines sharing a long prefix, with short tails from a few bytes
// (0 bytes and capitals among them) and many duplicates: groups that stay
// together for dozens of positions.
std::string LongSharedPrefixes() {
  std::mt19937 rng(11);
  const std::string tails = "aAb\0_="s;
  std::string input;
  for (int i = 0; i < 3000; ++i) {
    input += std::string(60 + rng() % 3, 'p');
    for (int k = rng() % 45; k > 0; --k) input += tails[rng() % tails.size()];
    input += i % 7 ? "\n" : "\r\n";
  }
  return input;
}

// The benchmark's own data of `shape`, 100,000 lines.
std::string BenchmarkData(const char* shape) {
  char path[] = "/tmp/keysort-bench-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  std::string command =
      std::string(GEN_HEADWORDS) + " 100000 " + shape + " " + path;
  EXPECT_EQ(system(command.c_str()), 0) << command;
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  unlink(path);
  return text;
}

// The radix sort orders as the plain passes do: on generated texts, on long
// shared prefixes, and on the benchmark's dictionary lines (long keys, CRs)
// and word list.
TEST(SortRecordsTest, MatchesThePlainPasses) {
  std::vector<std::pair<std::string, std::string>> inputs;  // name, text
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i) {
    std::string text = Generate(rng);
    inputs.push_back({testing::PrintToString(text), text});
  }
  inputs.push_back({"long shared prefixes", LongSharedPrefixes()});
  for (const char* shape : {"dict", "words"})
    inputs.push_back({shape, BenchmarkData(shape)});
  for (const auto& [name, text] : inputs) {
    SCOPED_TRACE(name);
    SortedText cut(text);
    ASSERT_EQ(cut.SortedOrder(), PlainSortRecords(cut.records()));
  }
}

// Records at 64-bit offsets, as a text past 2 GiB has them, sort and check
// as those at 32-bit ones do: in both modes, on one thread and on crews,
// with carriage returns dropped first and with duplicates.
TEST(SortRecordsTest, WideOffsetsGiveTheSameOrderAndCheck) {
  std::mt19937 rng(28);
  std::vector<std::string> inputs;
  for (int i = 0; i < 60; ++i) inputs.push_back(Generate(rng));
  std::string crlf, duplicates;
  for (int i = 0; i < 3 * kRecordsPerThread; ++i) {
    crlf += "w" + std::to_string(rng() % 4000) + "=x\r\n";
    duplicates += "key" + std::to_string(rng() % 300) + "\n";
  }
  inputs.insert(inputs.end(), {crlf, duplicates, LongSharedPrefixes()});
  for (bool utf8 : {false, true}) {
    for (const std::string& input : inputs) {
      SCOPED_TRACE(testing::PrintToString(input.substr(0, 60)));
      for (int threads : {1, 3, 0}) {
        const SortedText narrow(input, utf8, threads);
        const SortedText wide(input, utf8, threads, true);
        ASSERT_EQ(wide.SortedOrder(), narrow.SortedOrder()) << threads;
        ASSERT_EQ(wide.SortedLines(), narrow.SortedLines()) << threads;
        const std::string sorted = narrow.SortedLines();
        for (const std::string* text : {&input, &sorted})
          ASSERT_EQ(CheckedDisorder(*text, utf8, threads, true),
                    CheckedDisorder(*text, utf8, threads))
              << threads;
      }
    }
  }
}

}  // namespace

// The lines that stay, as a quadratic search finds them: the longest run of
// rising ranks ending at each record, and from the last record back, each
// time the last one that ends a run one shorter below the rank kept after it.
std::vector<bool> ModelStays(const std::vector<int32_t>& order, int32_t count) {
  std::vector<int32_t> rank(count, -1), run(count, 0);
  for (size_t p = 0; p < order.size(); ++p)
    rank[order[p]] = static_cast<int32_t>(p);
  int32_t longest = 0;
  for (int32_t r = 0; r < count; ++r) {
    if (rank[r] < 0) continue;
    run[r] = 1;
    for (int32_t q = 0; q < r; ++q)
      if (rank[q] >= 0 && rank[q] < rank[r])
        run[r] = std::max(run[r], run[q] + 1);
    longest = std::max(longest, run[r]);
  }
  std::vector<bool> stays(count, false);
  for (int32_t r = count - 1, wanted = longest, above = INT32_MAX; r >= 0; --r)
    if (wanted > 0 && rank[r] >= 0 && run[r] == wanted && rank[r] < above) {
      stays[r] = true;
      above = rank[r];
      --wanted;
    }
  return stays;
}

// The fewest lines to move, against the model: orders shuffled, nearly in
// order, reversed and with records left out, of record counts around each
// multiple of the 64 that a word of bits holds, the run ends in the plain
// table, in bits, and in bits once the table is full.
TEST(MisplacedTest, KeepsTheModelsLongestRun) {
  std::mt19937 rng(64);
  for (int32_t count : {0, 1, 2, 63, 64, 65, 127, 128, 129, 1000}) {
    for (int shape = 0; shape < 4; ++shape) {
      SCOPED_TRACE("count " + std::to_string(count) + ", shape " +
                   std::to_string(shape));
      std::vector<int32_t> order(count);
      for (int32_t r = 0; r < count; ++r) order[r] = r;
      if (shape == 0) std::shuffle(order.begin(), order.end(), rng);
      if (shape == 1)
        for (int32_t k = 0; k < 3 && count > 1; ++k)
          std::swap(order[rng() % count], order[rng() % count]);
      if (shape == 2) std::reverse(order.begin(), order.end());
      if (shape == 3) {
        std::shuffle(order.begin(), order.end(), rng);
        order.resize(count / 2);  // the rest left out, as duplicates are
      }
      const auto lines = static_cast<int32_t>(order.size());
      const std::vector<bool> model = ModelStays(order, count);
      const auto kept =
          static_cast<int32_t>(std::count(model.begin(), model.end(), true));
      // The plain table's room: none, so bits from the first; short, so
      // bits from the middle on; and room for every end.
      for (int64_t plain_room : {0, 1, 50, std::max(count, 1)}) {
        SCOPED_TRACE("plain room " + std::to_string(plain_room));
        const int64_t words = WordsFor(count);
        std::vector<int32_t> runs(count), plain(plain_room);
        std::vector<uint64_t> bits(2 * words + 1);
        std::vector<int32_t> counts(words + 1);
        const StayingLines stays(bits.data());
        const int32_t moved =
            FindMisplaced(order.data(), lines, count, runs.data(),
                          RunEnds(bits.data() + words, counts.data(), words,
                                  plain.data(), plain_room),
                          stays);
        for (int32_t r = 0; r < count; ++r)
          ASSERT_EQ(stays[r], model[r]) << "record " << r;
        EXPECT_EQ(moved, lines - kept);
      }
    }
  }
}
