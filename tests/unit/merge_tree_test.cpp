// The merge both merges feed, against a model: sorted sources with keys
// that tie across them, some longer than a pack and some the start of
// another, merged by the tree of losers give the stable sort of all their
// lines in source order (ties to the lower source), and --unique keeps the
// first line of each non-empty key. Counts of sources around the tree's
// powers of two; the bucket merge, one feeder, against the same model.
#include "runs/merge_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "runs/bucket_merge.h"
#include "runs/run_store.h"

using namespace keysort;

namespace {

struct Line {
  std::string key;
  std::string text;  // the key, "=" and where it came from
};

// `count` sources of about 40 lines each, every one sorted by key, the keys
// drawn from few letters so that they tie across sources, stems of 10 or
// more letters so that packs tie, and prefixes of one another.
std::vector<std::vector<Line>> Sources(int count, unsigned seed) {
  std::mt19937 random(seed);
  const std::vector<std::string> stems = {
      "", "ab", "abababab", "ababababab", "abababababc", "b"};
  std::vector<std::vector<Line>> sources(count);
  for (int s = 0; s < count; ++s) {
    const int lines = static_cast<int>(random() % 80);
    for (int i = 0; i < lines; ++i) {
      std::string key = stems[random() % stems.size()];
      for (unsigned n = random() % 3; n > 0; --n) key += "abc"[random() % 3];
      sources[s].push_back(
          {key, key + "=" + std::to_string(s) + "." + std::to_string(i)});
    }
    std::stable_sort(
        sources[s].begin(), sources[s].end(),
        [](const Line& a, const Line& b) { return a.key < b.key; });
  }
  return sources;
}

// What a stable merge gives: every line in key order, ties to the lower
// source, then the line's place in it; with `unique` only the first of
// each non-empty key.
std::vector<std::string> Model(const std::vector<std::vector<Line>>& sources,
                               bool unique) {
  std::vector<Line> all;
  for (const auto& source : sources)
    all.insert(all.end(), source.begin(), source.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const Line& a, const Line& b) { return a.key < b.key; });
  std::vector<std::string> merged;
  const Line* last = nullptr;
  for (const Line& line : all) {
    if (unique && last && !line.key.empty() && line.key == last->key) continue;
    merged.push_back(line.text);
    last = &line;
  }
  return merged;
}

// Each source's lines as one text, each line ending in a line feed, with
// the slack a key's scan reads behind it.
std::vector<std::string> Texts(const std::vector<std::vector<Line>>& sources) {
  std::vector<std::string> texts;
  for (const auto& source : sources) {
    std::string text;
    for (const Line& line : source) text += line.text + "\n";
    texts.push_back(text + std::string(kMergeSlack, '\0'));
  }
  return texts;
}

// The tree fed straight from the texts, one line of a source at a time.
std::vector<std::string> MergeWithTree(
    const std::vector<std::vector<Line>>& sources, bool unique) {
  const int count = static_cast<int>(sources.size());
  const std::vector<std::string> texts = Texts(sources);
  std::vector<MergeHead> heads(count);
  std::vector<std::vector<unsigned char>> weights(
      count + 1, std::vector<unsigned char>(kMergeKeyRoom));
  for (int s = 0; s < count; ++s) heads[s].weights = weights[s].data();
  std::vector<int> tree(3 * count);
  std::vector<size_t> at(count, 0);
  std::vector<std::string> merged;
  WithRunKeys(RunOrder{}, [&](const auto& keys) {
    using Keys = std::decay_t<decltype(keys)>;
    MergeTree<Keys> merge(keys, MergeRoom{heads.data(), count, tree.data(),
                                          weights[count].data(), unique});
    auto take = [&](int s) {
      const std::string& text = texts[s];
      const size_t end = text.size() - kMergeSlack;
      if (at[s] >= end) return merge.End(s);
      const size_t lf = text.find('\n', at[s]);
      const auto* line =
          reinterpret_cast<const unsigned char*>(text.data()) + at[s];
      merge.Stand(merge.head(s), line, lf - at[s],
                  static_cast<int64_t>(text.size() - at[s]));
      at[s] = lf + 1;
    };
    for (int s = 0; s < count; ++s) take(s);
    for (int w = merge.Build(); merge.head(w).live; w = merge.Replay(w)) {
      MergeHead& head = merge.head(w);
      if (!merge.Drops(head))
        merged.emplace_back(reinterpret_cast<const char*>(head.line),
                            head.length);
      take(w);
    }
  });
  return merged;
}

// The bucket merge of the same sources as the runs of one bucket, in one
// part, its crew of two cut to the one worker the part needs.
std::vector<std::string> MergeAsBucket(
    const std::vector<std::vector<Line>>& sources, bool unique) {
  const int runs = static_cast<int>(sources.size());
  std::string text;
  std::vector<int64_t> starts(2 * runs);
  for (int r = 0; r < runs; ++r) {
    starts[r] = static_cast<int64_t>(text.size());
    for (const Line& line : sources[r]) text += line.text + "\n";
    starts[runs + r] = static_cast<int64_t>(text.size());
  }
  const int64_t length = static_cast<int64_t>(text.size());
  text += std::string(kMergeSlack, '\0');
  std::string out(static_cast<size_t>(length) + 1, '\0');
  const int64_t out_at = 0;
  int64_t used = 0, dropped = 0;
  const BucketMerge merge{RunOrder{},
                          reinterpret_cast<const unsigned char*>(text.data()),
                          length,
                          runs,
                          1,
                          starts.data(),
                          LineEnd::kLf,
                          unique,
                          reinterpret_cast<unsigned char*>(&out[0]),
                          &out_at,
                          &used,
                          &dropped};
  MergeBucket(merge, 2);
  std::vector<std::string> merged;
  for (size_t at = 0; at < static_cast<size_t>(used);) {
    const size_t lf = out.find('\n', at);
    merged.push_back(out.substr(at, lf - at));
    at = lf + 1;
  }
  // Every line is written or counted as dropped.
  EXPECT_EQ(static_cast<int64_t>(merged.size()) + dropped,
            std::count(text.begin(), text.end(), '\n'));
  return merged;
}

class MergeTreeTest : public ::testing::TestWithParam<int> {};

TEST_P(MergeTreeTest, MergesAsAStableSortOfEverySource) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const auto sources = Sources(GetParam(), seed);
    for (const bool unique : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) +
                   (unique ? ", --unique" : ""));
      const std::vector<std::string> model = Model(sources, unique);
      EXPECT_EQ(MergeWithTree(sources, unique), model);
      EXPECT_EQ(MergeAsBucket(sources, unique), model);
    }
  }
}

// One source, where the tree has no match; two, one match; and counts just
// below and above the powers of two, where leaves fall on two levels.
INSTANTIATE_TEST_SUITE_P(Sources, MergeTreeTest,
                         ::testing::Values(1, 2, 3, 7, 8, 9, 16, 17));

}  // namespace
