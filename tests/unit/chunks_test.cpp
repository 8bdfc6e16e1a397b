// The chunks a text too large for memory is read in: whole lines, as many as
// the budget gives tables for and at least one, the text's bytes in order,
// the last chunk all that is left; a line that outgrows the block grows it,
// and one past the longest a chunk holds is refused.
#include "runs/chunks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/input.h"
#include "sort/budget.h"

using namespace keysort;

namespace {

// A budget that gives chunks of `lines` lines: the first fill and the
// tables of that many lines beside the fixed bytes. It holds where the lines
// are short enough that `lines` of them fit the first fill.
MemoryBudget BudgetForLines(int64_t lines) {
  MemoryBudget budget;
  budget.purpose = Purpose::kSort;
  budget.bytes = kFixedBytes + kFirstFill +
                 lines * TableBytesPerLine(Purpose::kSort, false, false);
  return budget;
}

// An input whose block goes with it, however the reading ends.
struct HeldInput {
  Input input;
  ~HeldInput() { ReleaseInput(&input); }
};

// A stream of `text`, closed with it.
struct TextStream {
  FILE* stream = tmpfile();
  explicit TextStream(const std::string& text) {
    fwrite(text.data(), 1, text.size(), stream);
    rewind(stream);
  }
  ~TextStream() { fclose(stream); }
};

struct Read {
  std::vector<std::string> chunks;
  bool firsts_right = true;
};

// Reads `text` through a stream in chunks, as a sort does.
Read Chunks(const std::string& text, const MemoryBudget& budget,
            int64_t longest = kMaxChunk) {
  TextStream stream(text);
  HeldInput held;
  Read read;
  ChunkReader reader(&held.input, stream.stream, budget, -1, longest);
  for (bool last = false; !last;) {
    const Chunk chunk = reader.Next();
    read.firsts_right &= chunk.first == read.chunks.empty();
    last = chunk.last;
    read.chunks.emplace_back(reinterpret_cast<const char*>(chunk.data),
                             chunk.length);
  }
  return read;
}

int64_t LineFeeds(const std::string& text) {
  return static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string Lines(int count, bool final_line_feed) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "key" + std::to_string(i * 7919 % 1000) + "=line\r\n";
  if (!final_line_feed) text += "last without a line feed";
  return text;
}

TEST(ChunksTest, EachChunkHoldsTheLinesThatFitAndTheTextStaysWhole) {
  struct Case {
    int per_chunk;
    int lines;
    bool final_line_feed;
  } cases[] = {
      {1, 1, true},      {1, 5, false},  {2, 3, true},     {2, 4, true},
      {2, 5, false},     {17, 16, true}, {17, 17, true},   {17, 18, true},
      {17, 34, false},   {17, 35, true}, {300, 299, true}, {300, 301, false},
      {300, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.per_chunk) + " a chunk, " +
                 std::to_string(c.lines) + " lines" +
                 (c.final_line_feed ? "" : " and one unended"));
    const std::string text = Lines(c.lines, c.final_line_feed);
    const Read read = Chunks(text, BudgetForLines(c.per_chunk));
    EXPECT_TRUE(read.firsts_right);
    std::string joined;
    for (size_t i = 0; i < read.chunks.size(); ++i) {
      const std::string& chunk = read.chunks[i];
      joined += chunk;
      if (i + 1 < read.chunks.size()) {
        EXPECT_EQ(LineFeeds(chunk), c.per_chunk) << "chunk " << i;
        EXPECT_EQ(chunk.back(), '\n') << "chunk " << i;
      } else {
        EXPECT_LE(LineFeeds(chunk), c.per_chunk) << "the last chunk";
      }
    }
    EXPECT_EQ(joined, text);
    // As many chunks as the lines need, and none more.
    const int64_t lines = c.lines + (c.final_line_feed ? 0 : 1);
    const size_t least = (lines + c.per_chunk - 1) / c.per_chunk;
    EXPECT_GE(read.chunks.size(), std::max<size_t>(least, 1));
    EXPECT_LE(read.chunks.size(), least + 1);
  }
}

// A line longer than the block, or than every fill, is a chunk of its own,
// whole; past the longest a chunk holds, it is refused.
TEST(ChunksTest, ALongLineGrowsTheBlockUpToTheLongest) {
  const std::string long_line(3 * kFirstFill + 5, 'x');
  const std::string text = "a=1\n" + long_line + "\nb=2\n" + long_line;
  const Read read = Chunks(text, BudgetForLines(1));
  ASSERT_EQ(read.chunks.size(), 4u);
  EXPECT_EQ(read.chunks[0], "a=1\n");
  EXPECT_EQ(read.chunks[1], long_line + "\n");
  EXPECT_EQ(read.chunks[2], "b=2\n");
  EXPECT_EQ(read.chunks[3], long_line);
  EXPECT_THROW(Chunks(text, BudgetForLines(1), 2 * kFirstFill), LineTooLong);
  // As long as the longest, it is held.
  EXPECT_EQ(Chunks(long_line + "\n", BudgetForLines(1), long_line.size() + 1)
                .chunks[0],
            long_line + "\n");
}

// A check carries each chunk's last line into the next one, before the
// bytes that follow it.
TEST(ChunksTest, CarriedBytesStartTheNextChunk) {
  const std::string text = Lines(10, true);
  TextStream stream(text);
  HeldInput held;
  {
    ChunkReader reader(&held.input, stream.stream, BudgetForLines(4), -1,
                       kMaxChunk);
    Chunk chunk = reader.Next();
    const std::string first(reinterpret_cast<const char*>(chunk.data),
                            chunk.length);
    const size_t last_line = first.rfind('\n', first.size() - 2) + 1;
    chunk = reader.Next(static_cast<int64_t>(last_line),
                        static_cast<int64_t>(first.size() - last_line));
    const std::string second(reinterpret_cast<const char*>(chunk.data),
                             chunk.length);
    EXPECT_EQ(LineFeeds(second), 5);
    EXPECT_EQ(first + second.substr(first.size() - last_line),
              text.substr(0, first.size() + second.size() -
                                 (first.size() - last_line)));
    EXPECT_EQ(second.substr(0, first.size() - last_line),
              first.substr(last_line));
  }
}

}  // namespace
