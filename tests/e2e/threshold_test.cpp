// Texts at the edges of the thread plan, where one thread and a crew part
// ways: just below and above each multiple of the bytes a line count gives
// one thread (measured with and without the carriage returns), each multiple
// of the records a sort gives one worker, the share of the records that a
// default crew's scratch holds, the largest write block, the block
// that a crew faults in before the read, and the number of ranges. Each is
// sorted, checked and sorted in place in both key modes on 1, 2, 3 and 7
// threads and by default with the CPUs pinned to 2 and to 4; every run must
// give the model's bytes and status and the one-thread run's messages.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"
#include "crew/memory.h"
#include "crew/plan.h"
#include "io/input.h"
#include "io/line_writer.h"
#include "model_sort.h"
#include "model_utf8.h"
#include "order/text_ranges.h"

// The tests speak the tool's own names.
using namespace keysort;

namespace {

using Args = std::vector<std::string>;

// What a run is told about threads, and the CPUs it may use: all, or the
// first `cpus` of the test's own.
struct Crew {
  std::string name;
  Args args;
  int cpus = 0;
};

// The test's CPUs, in order.
std::vector<int> OwnCpus() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// In a child before exec: only the first `count` of `cpus`.
void PinTo(const std::vector<int>& cpus, int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
}

enum class Ends { kLf, kCrLf, kMixed };

// Words of one to seven letters, Latin or Cyrillic in UTF-8, some with a
// part after "=", so that both modes find many first groups.
std::string Word(std::mt19937& rng) {
  static const char* const kLetters[] = {
      "a", "B", "c", "d", "E",        "f",        "k",        "m",
      "s", "z", "_", " ", "\xD0\xB0", "\xD0\x91", "\xD1\x8F", "\xD0\xB6"};
  std::string word;
  for (int n = 1 + rng() % 7; n > 0; --n) word += kLetters[rng() % 16];
  if (rng() % 4 == 0) word += "=" + std::to_string(rng() % 100);
  return word;
}

const char* LineEnd(Ends ends, size_t line) {
  if (ends == Ends::kCrLf || (ends == Ends::kMixed && line % 3 == 0))
    return "\r\n";
  return "\n";
}

// Shuffled lines, each ended, of exactly `size` bytes, counted with their
// carriage returns or without them; the last line is padded to fit.
std::string TextOfSize(size_t size, Ends ends, bool count_returns,
                       std::mt19937& rng, size_t line_length = 0) {
  std::string text;
  size_t counted = 0;
  for (size_t line = 0;; ++line) {
    const char* end = LineEnd(ends, line);
    const size_t end_counted = count_returns ? strlen(end) : 1;
    std::string word =
        line_length ? std::string(line_length, 'a' + rng() % 26) : Word(rng);
    // The last line takes what is left, once a whole word would not fit
    // with room for one more.
    if (counted + word.size() + 2 * (end_counted + 8) > size) {
      word.assign(size - counted - end_counted, 'q');
      text += word + end;
      return text;
    }
    text += word + end;
    counted += word.size() + end_counted;
  }
}

// `lines` shuffled lines of one letter, or of words, each ended.
std::string TextOfLines(int lines, Ends ends, bool words, std::mt19937& rng) {
  std::string text;
  for (int line = 0; line < lines; ++line)
    text += (words ? Word(rng) : std::string(1, 'a' + rng() % 26)) +
            LineEnd(ends, line);
  return text;
}

std::string WithoutReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// What the sort of `text` writes.
std::string ModelOf(const std::string& text, bool utf8) {
  return utf8 ? ModelSortUtf8(text) : ModelSort(text);
}

// The lines --in-place writes: a final line feed ends the last line, so
// that an empty text stays empty.
std::string ModelInPlaceLines(const std::string& text, bool utf8) {
  std::string kept = WithoutReturns(text);
  if (kept.empty()) return kept;
  if (kept.back() == '\n') kept.pop_back();
  return ModelOf(kept, utf8);
}

struct Case {
  std::string name;
  std::string text;
  // Run under the sanitizers too, where the whole table would take long.
  bool sampled = false;
  std::vector<Crew> crews = {};  // others than the usual ones
};

class ThresholdTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (Wrapped()) GTEST_SKIP() << "too slow under the wrapper";
    if (!HaveKoi8Iconv()) GTEST_SKIP() << "no KOI8-R in iconv for the model";
  }

  // Runs every case of a table; under the sanitizers only the sampled ones.
  void ExpectTheModelForEach(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
#ifdef KEYSORT_SANITIZED
      if (!c.sampled) continue;
#endif
      ExpectTheModelOnEveryCrew(c);
      if (HasFailure()) return;
    }
  }

  // The usual crews: 1, 2, 3 and 7 threads, and the default on 2 and on 4
  // CPUs where the machine has them.
  std::vector<Crew> Crews() const {
    std::vector<Crew> crews;
    for (int n : {1, 2, 3, 7})
      crews.push_back({std::to_string(n) + " threads",
                       {"--parallel=" + std::to_string(n)}});
    for (int cpus : {2, 4})
      if (static_cast<int>(cpus_.size()) >= cpus)
        crews.push_back(
            {"default on " + std::to_string(cpus) + " CPUs", {}, cpus});
    return crews;
  }

  // Starts keysort with `args` for every crew at once, each on a copy of
  // `text` of its own, K/in for crew K, and returns what each run gave and
  // left.
  struct Result {
    Outcome outcome;
    std::string file;    // the copy, after the run
    std::string sorted;  // the copy's .sort file, if any
    // The copy's inode and modification time, before and after the run.
    ino_t inode_before, inode_after;
    time_t mtime_before, mtime_after;
  };
  std::vector<Result> RunOnEach(const std::vector<Crew>& crews,
                                const Args& args, const std::string& text) {
    std::vector<Child> children;
    std::vector<struct stat> befores;
    for (size_t k = 0; k < crews.size(); ++k) {
      const std::string folder = Path(std::to_string(k));
      std::filesystem::create_directory(folder);
      WriteFile(folder + "/in", text);
      // Long ago, so that a rewrite shows whenever it comes.
      const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
      utimensat(AT_FDCWD, (folder + "/in").c_str(), long_ago, 0);
      std::filesystem::remove(folder + "/in.sort");
      Args all = args;
      all.insert(all.end(), crews[k].args.begin(), crews[k].args.end());
      all.push_back("in");
      const int cpus = crews[k].cpus;
      befores.emplace_back();
      stat((folder + "/in").c_str(), &befores.back());
      children.push_back(Start(all, [&, folder, cpus] {
        if (chdir(folder.c_str()) != 0) _exit(126);
        if (cpus > 0) PinTo(cpus_, cpus);
      }));
    }
    std::vector<Result> results;
    for (size_t k = 0; k < crews.size(); ++k) {
      const std::string name = Path(std::to_string(k) + "/in");
      Outcome o = Wait(children[k]);
      struct stat after {};
      stat(name.c_str(), &after);
      results.push_back({o, ReadFile(name), ReadFile(name + ".sort"),
                         befores[k].st_ino, after.st_ino,
                         befores[k].st_mtim.tv_sec, after.st_mtim.tv_sec});
    }
    return results;
  }

  // Sorts, checks and sorts in place `c.text` on every crew in both modes.
  void ExpectTheModelOnEveryCrew(const Case& c) {
    std::vector<Crew> crews = Crews();
    crews.insert(crews.end(), c.crews.begin(), c.crews.end());
    for (bool utf8 : {false, true}) {
      SCOPED_TRACE(c.name + (utf8 ? ", --utf8" : ""));
      const Args mode = utf8 ? Args{"--utf8"} : Args{};
      const std::string sorted = ModelOf(c.text, utf8);
      std::string read_back = WithoutReturns(c.text);
      if (!read_back.empty() && read_back.back() != '\n') read_back += '\n';
      const std::string lines = ModelInPlaceLines(c.text, utf8);
      const int check_status = lines == read_back ? 0 : 1;
      const std::string in_place =
          ModelInPlace(c.text, check_status == 0, lines);

      Args sort = mode, check = mode, fix = mode;
      check.push_back("--check");
      fix.push_back("--in-place");
      const std::vector<Result> sorts = RunOnEach(crews, sort, c.text);
      const std::vector<Result> checks = RunOnEach(crews, check, c.text);
      const std::vector<Result> fixes = RunOnEach(crews, fix, c.text);
      for (size_t k = 0; k < crews.size(); ++k) {
        SCOPED_TRACE(crews[k].name);
        EXPECT_EQ(sorts[k].outcome.status, 0) << sorts[k].outcome.err;
        EXPECT_TRUE(sorts[k].sorted == sorted)
            << "the sort gave " << sorts[k].sorted.size() << " bytes, not "
            << sorted.size();
        EXPECT_EQ(sorts[k].outcome.err, sorts[0].outcome.err);
        EXPECT_EQ(checks[k].outcome.status, check_status);
        EXPECT_EQ(checks[k].outcome.err, checks[0].outcome.err);
        EXPECT_EQ(fixes[k].outcome.status, 0) << fixes[k].outcome.err;
        EXPECT_TRUE(fixes[k].file == in_place)
            << "--in-place left " << fixes[k].file.size() << " bytes, not "
            << in_place.size();
        // A file --check passes is not rewritten, so the two agree.
        if (checks[k].outcome.status == 0) {
          EXPECT_EQ(fixes[k].inode_after, fixes[k].inode_before);
          EXPECT_EQ(fixes[k].mtime_after, fixes[k].mtime_before);
        }
      }
      // What was sorted in place is in order on every crew, and is left as
      // it is when sorted in place again.
      for (const Result& r : RunOnEach(crews, check, in_place))
        EXPECT_EQ(r.outcome.status, 0) << r.outcome.err;
      for (const Result& r : RunOnEach(crews, fix, in_place)) {
        EXPECT_EQ(r.outcome.status, 0) << r.outcome.err;
        EXPECT_TRUE(r.file == in_place) << "a sorted file changed";
      }
      ASSERT_FALSE(HasFailure()) << "stopping at the first failing case";
    }
  }

  const std::vector<int> cpus_ = OwnCpus();
};

// The line count's threads grow at each multiple of kBytesPerCountThread,
// up to the CPUs: texts just below and above it, counted with and without
// their carriage returns, which a crew counts and a single thread drops.
class CountBytesTest : public ThresholdTest,
                       public testing::WithParamInterface<int> {};

TEST_P(CountBytesTest, EveryCrewGivesTheModelsBytes) {
  const int multiple = GetParam();
  struct Shape {
    const char* name;
    Ends ends;
    bool count_returns;
  } const shapes[] = {{"LF", Ends::kLf, true},
                      {"CR LF, counted with CRs", Ends::kCrLf, true},
                      {"CR LF, counted without CRs", Ends::kCrLf, false},
                      {"mixed, counted without CRs", Ends::kMixed, false}};
  std::mt19937 rng(multiple);
  std::vector<Case> cases;
  for (const Shape& shape : shapes)
    for (int delta : {-1, 0, 1, 2}) {
      const size_t size = size_t{kBytesPerCountThread} * multiple + delta;
      cases.push_back(
          {std::to_string(multiple) + " x count bytes " +
               (delta < 0 ? "" : "+") + std::to_string(delta) + ", " +
               shape.name,
           TextOfSize(size, shape.ends, shape.count_returns, rng),
           multiple == 1 && delta >= 0 && shape.ends == Ends::kCrLf});
    }
  ExpectTheModelForEach(cases);
}

INSTANTIATE_TEST_SUITE_P(Multiples, CountBytesTest,
                         testing::Values(1, 2, 3, 4));

// The sort's workers grow at each multiple of kRecordsPerThread records;
// lines of a letter are counted on one thread, lines of words on a crew.
TEST_F(ThresholdTest, AroundEachMultipleOfTheRecordsPerThread) {
  std::mt19937 rng(65536);
  std::vector<Case> cases;
  for (int multiple : {1, 2})
    for (int delta = -2; delta <= 2; ++delta) {
      const int lines = kRecordsPerThread * multiple + delta;
      cases.push_back({std::to_string(lines) + " lines of a letter",
                       TextOfLines(lines, Ends::kLf, false, rng),
                       multiple == 2 && delta == 0});
      cases.push_back({std::to_string(lines) + " CR LF lines of words",
                       TextOfLines(lines, Ends::kCrLf, true, rng)});
    }
  ExpectTheModelForEach(cases);
}

// By default the sort's scratch takes the second largest first group beside
// the largest only while the two hold at most kScratchShare of the records:
// texts of a crew's records whose two largest groups hold just that many and
// one more, against one thread and the model.
TEST_F(ThresholdTest, AroundTheDefaultScratchShare) {
  std::mt19937 rng(38);
  const int lines = 3 * kRecordsPerThread;
  const auto share =
      static_cast<int>(lines * kScratchShare.num / kScratchShare.den);
  const int largest = share / 2 + 1000;
  std::vector<Case> cases;
  for (int delta : {0, 1}) {
    std::vector<std::string> text_lines;
    const int second = share - largest + delta;
    for (int i = 0; i < lines; ++i) {
      // The rest share out among 24 letters, each group far smaller.
      const char first = i < largest            ? 'a'
                         : i < largest + second ? 'b'
                                                : 'c' + i % 24;
      text_lines.push_back(first + Word(rng) + (i % 7 ? "\n" : "\r\n"));
    }
    std::shuffle(text_lines.begin(), text_lines.end(), rng);
    std::string text;
    for (const std::string& line : text_lines) text += line;
    cases.push_back({"two largest groups of the share " + std::to_string(delta),
                     text, delta == 1});
  }
  ExpectTheModelForEach(cases);
}

// The write's largest block: a line of about its size among short ones, and
// a text of about its size.
TEST_F(ThresholdTest, AroundTheLargestWriteBlock) {
  std::mt19937 rng(2);
  std::vector<Case> cases;
  for (long delta : {-1, 0, 1}) {
    const size_t block = kMaxLineBlock + delta;
    cases.push_back({"a line of the largest block " + std::to_string(delta),
                     TextOfLines(500, Ends::kLf, true, rng) +
                         std::string(block, 'l') + "\n" +
                         TextOfLines(500, Ends::kCrLf, true, rng),
                     delta == 1});
    cases.push_back({"a text of the largest block " + std::to_string(delta),
                     TextOfSize(block, Ends::kMixed, true, rng)});
    // Sorted in place, every line keeps its CR LF, the longest one too.
    cases.push_back(
        {"a CR LF line of the largest block " + std::to_string(delta),
         TextOfLines(500, Ends::kCrLf, true, rng) +
             std::string(block - 1, 'l') + "\r\n" +
             TextOfLines(500, Ends::kCrLf, true, rng),
         delta == 0});
  }
  ExpectTheModelForEach(cases);
}

// A block this large is faulted in by a crew before the read; it holds the
// text and one byte more.
TEST_F(ThresholdTest, AroundTheCrewsFaultIn) {
  std::mt19937 rng(8);
  std::vector<Case> cases;
  const size_t fault_in = kCrewFaultPages * kHugePage - 1;
  for (long delta : {-1, 0, 1})
    cases.push_back({"the crew's fault-in " + std::to_string(delta),
                     TextOfSize(fault_in + delta, Ends::kLf, true, rng, 999),
                     delta == 0});
  ExpectTheModelForEach(cases);
}

// Fewer lines than threads, and more threads than ranges.
TEST_F(ThresholdTest, AroundTheNumberOfRanges) {
  std::mt19937 rng(256);
  std::vector<Case> cases;
  for (int lines : {1, 2, 3, 6, 7, 8})
    cases.push_back({std::to_string(lines) + " lines on a crew",
                     TextOfLines(lines, Ends::kMixed, true, rng), lines == 2});
  std::vector<Crew> around_ranges;
  for (int n : {kMaxRanges - 1, kMaxRanges, kMaxRanges + 1})
    around_ranges.push_back(
        {std::to_string(n) + " threads", {"--parallel=" + std::to_string(n)}});
  cases.push_back({"more lines than ranges",
                   TextOfLines(kMaxRanges * 3, Ends::kLf, true, rng), true,
                   around_ranges});
  ExpectTheModelForEach(cases);
}

}  // namespace
