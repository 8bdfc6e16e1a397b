// Runs stored with their sparse index and cut into buckets at common keys:
// every line of one bucket, in every run, goes before every line of the
// next in the order of the whole text (key, then run, then place), so that
// the buckets merged in turn are its stable sort; with --unique no key is
// parted between two buckets. Keys tie across the runs, one key fills
// several of the index's gaps, and the index thins as it passes its bytes.
#include "runs/buckets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "crew/memory.h"
#include "runs/run_store.h"
#include "sort/settings.h"
#include "sort/sort_text.h"

using namespace keysort;

namespace {

// A line's place in the order of the whole text.
struct Place {
  std::string key;
  int run;
  int line;
  bool operator<(const Place& other) const {
    return std::tie(key, run, line) <
           std::tie(other.key, other.run, other.line);
  }
};

// "KEY=RUN.LINE" as a Place.
Place PlaceOf(const std::string& line) {
  const size_t equals = line.find('='), dot = line.find('.', equals);
  return {line.substr(0, equals), std::stoi(line.substr(equals + 1)),
          std::stoi(line.substr(dot + 1))};
}

// Run r's text: lines of few keys, one of them (`common`) on many lines, in
// no order.
std::string RunText(int r, int lines, std::mt19937* random) {
  static const char* const kKeys[] = {"common",      "a", "ab", "abababababa",
                                      "abababababb", "b", "zz"};
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const unsigned pick = (*random)() % 10;
    const std::string key = pick < 4 ? "common" : kKeys[pick % 7];
    text += key + "=" + std::to_string(r) + "." + std::to_string(i) + "\n";
  }
  return text;
}

// The lines of the file's bytes [from, to).
std::vector<std::string> LinesOf(const RunStore& store, int64_t from,
                                 int64_t to) {
  std::string bytes(static_cast<size_t>(to - from), '\0');
  store.Read(from, to, reinterpret_cast<unsigned char*>(&bytes[0]));
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    const size_t lf = bytes.find('\n', at);
    lines.push_back(bytes.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

struct CutCase {
  const char* name;
  int runs;
  int lines;
  int64_t index_bytes;  // small enough to thin the index
  int64_t part_bytes;   // a bucket's most bytes, as the index estimates
  bool unique;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class BucketsTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(BucketsTest, BucketsFollowTheOrderOfTheWholeText) {
  const CutCase& c = GetParam();
  std::mt19937 random(7);
  RunStore store(P_tmpdir, RunOrder{}, c.index_bytes);
  Settings settings;
  settings.unique = false;  // every line is kept, to see where cuts fall
  for (int r = 0; r < c.runs; ++r) {
    std::string text = RunText(r, c.lines, &random);
    Sorting sorting;
    OrderAs(settings, &sorting);
    sorting.request.final_line_ends = true;
    SortText(&sorting, settings.plan, KeyMode::kBytes,
             reinterpret_cast<unsigned char*>(&text[0]),
             static_cast<int64_t>(text.size()), BigBlock);
    store.AppendRun(sorting);
  }
  std::vector<int64_t> order(store.sample_count());
  SortSamples(store, order.data());
  PartSize size;
  size.limit = c.part_bytes;
  std::vector<RunCut> cuts(order.size());
  const int64_t cut_count =
      ChooseCuts(store, order.data(), 0, static_cast<int64_t>(order.size()),
                 size, c.unique, cuts.data());
  ASSERT_GT(cut_count, 2) << "too few cuts to tell anything";

  // Each run's offsets at the cuts, its start first and its end last.
  std::vector<std::vector<int64_t>> at(c.runs);
  for (int r = 0; r < c.runs; ++r) {
    at[r].push_back(store.RunBegin(r));
    for (int64_t k = 0; k < cut_count; ++k)
      at[r].push_back(CutInRun(store, cuts[k], r));
    at[r].push_back(store.RunEnd(r));
    ASSERT_TRUE(std::is_sorted(at[r].begin(), at[r].end())) << "run " << r;
  }
  std::vector<Place> previous;  // the bucket before's lines
  int64_t lines_seen = 0;
  for (int64_t b = 0; b <= cut_count; ++b) {
    std::vector<Place> bucket;
    for (int r = 0; r < c.runs; ++r)
      for (const std::string& line : LinesOf(store, at[r][b], at[r][b + 1]))
        bucket.push_back(PlaceOf(line));
    lines_seen += static_cast<int64_t>(bucket.size());
    if (bucket.empty()) continue;
    const Place first = *std::min_element(bucket.begin(), bucket.end());
    if (!previous.empty()) {
      const Place last = *std::max_element(previous.begin(), previous.end());
      EXPECT_LT(last, first) << "bucket " << b;
      if (c.unique) {
        EXPECT_NE(last.key, first.key) << "bucket " << b;
      }
    }
    previous = bucket;
  }
  EXPECT_EQ(lines_seen, int64_t{c.runs} * c.lines);
  ReleaseBigBlocks();
}

// Runs of one and of several; an index that keeps every line and one that
// thins many times; buckets of a few gaps each; and --unique, whose cuts
// move off the common key's lines.
INSTANTIATE_TEST_SUITE_P(
    Cuts, BucketsTest,
    ::testing::Values(CutCase{"OneRun", 1, 3000, 1 << 20, 4 << 10, false},
                      CutCase{"SeveralRuns", 5, 2000, 1 << 20, 8 << 10, false},
                      CutCase{"ThinIndex", 5, 4000, 2 << 10, 8 << 10, false},
                      CutCase{"Unique", 5, 2000, 1 << 20, 8 << 10, true}),
    [](const ::testing::TestParamInfo<CutCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
