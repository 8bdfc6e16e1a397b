// The checked heap and stream wrappers: their failure codes, their messages
// on standard output, and the requests for no bytes that never fail.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "mylib.h"
#include "raises.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A block no machine can give; under AddressSanitizer the test binary asks
// for null instead of an abort.
constexpr long kImpossible = LONG_MAX / 2;

struct HeapCase {
  const char* name;
  std::function<void*()> call;
  int code;  // 0: no failure
  std::string message;
};

TEST(CheckedHeapTest, CodesAndMessages) {
  const std::string big = std::to_string(kImpossible);
  const HeapCase cases[] = {
      {"Malloc negative", [] { return Malloc(-1); }, kBadSize, ""},
      {"Malloc zero", [] { return Malloc(0); }, 0, ""},
      {"Malloc refused", [] { return Malloc(kImpossible); }, kNoMemory,
       "\n Error mallok " + big},
      {"Calloc negative count", [] { return Calloc(-1, 4); }, kBadSize, ""},
      {"Calloc negative size", [] { return Calloc(4, -1); }, kBadSize, ""},
      // Only the product is tested: two negatives pass it, calloc refuses.
      {"Calloc two negatives", [] { return Calloc(-2, -3); }, kNoMemory,
       "\n Error kallok -2 -3"},
      {"Calloc product wraps negative", [] { return Calloc(1L << 62, 2); },
       kBadSize, ""},
      // A product past a long is no size, even where it wraps to 0.
      {"Calloc product wraps to 0", [] { return Calloc(1L << 32, 1L << 32); },
       kBadSize, ""},
      {"Calloc product wraps past 0", [] { return Calloc(1L << 62, 4); },
       kBadSize, ""},
      {"Calloc smallest count", [] { return Calloc(LONG_MIN, 2); }, kBadSize,
       ""},
      {"Calloc zero count", [] { return Calloc(0, 8); }, 0, ""},
      {"Calloc zero size", [] { return Calloc(8, 0); }, 0, ""},
      {"Calloc refused", [] { return Calloc(kImpossible, 1); }, kNoMemory,
       "\n Error kallok " + big + " 1"},
      {"Realloc negative", [] { return Realloc(nullptr, -5); }, kBadSize, ""},
      {"Realloc refused", [] { return Realloc(nullptr, kImpossible); },
       kNoMemory, "\n Error reallok " + big},
  };
  for (const HeapCase& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStdout();
    if (c.code == 0) {
      EXPECT_NO_THROW(free(c.call()));
    } else {
      EXPECT_RAISES(free(c.call()), static_cast<char>(c.code));
    }
    EXPECT_EQ(GetCapturedStdout(), c.message);
  }
}

TEST(CheckedHeapTest, CallocZeroFills) {
  auto* block = static_cast<unsigned char*>(Calloc(64, 4));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(block[i], 0) << i;
  free(block);
}

TEST(CheckedHeapTest, RefusedReallocKeepsTheBlock) {
  char* block = static_cast<char*>(Realloc(nullptr, 6));
  memcpy(block, "kept!", 6);
  CaptureStdout();
  EXPECT_RAISES(Realloc(block, kImpossible), kNoMemory);
  GetCapturedStdout();
  EXPECT_STREQ(block, "kept!");
  block = static_cast<char*>(Realloc(block, 4096));
  EXPECT_STREQ(block, "kept!");
  free(block);
}

// A temporary file holding `text`, positioned at its start.
FILE* FileWith(const char* text) {
  FILE* f = tmpfile();
  fputs(text, f);
  rewind(f);
  return f;
}

TEST(CheckedStreamTest, FopenRaisesWithErrno) {
  errno = 0;
  EXPECT_RAISES(Fopen("/nonexistent/keysort-test", "rb"), kOpenFailed);
  EXPECT_EQ(errno, ENOENT);
  FILE* f = Fopen("/dev/null", "rb");
  EXPECT_NE(f, nullptr);
  fclose(f);
}

TEST(CheckedStreamTest, ReadAndWriteCounts) {
  struct Case {
    const char* name;
    unsigned long size, count;
    bool fails;
  } cases[] = {
      {"whole file", 1, 5, false},  {"as one item", 5, 1, false},
      {"past the end", 3, 2, true}, {"size 0", 0, 2, false},
      {"count 0", 4, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[16] = {};
    FILE* in = FileWith("abcde");
    if (c.fails) {
      EXPECT_RAISES(Fread(buffer, c.size, c.count, in), kShortRead);
    } else {
      EXPECT_NO_THROW(Fread(buffer, c.size, c.count, in));
      EXPECT_EQ(std::string(buffer), std::string("abcde", c.size * c.count));
    }
    fclose(in);
    // A read-only stream refuses every write that has bytes to write.
    FILE* read_only = Fopen("/dev/null", "rb");
    bool has_bytes = c.size * c.count != 0;
    if (has_bytes) {
      EXPECT_RAISES(Fwrite("abcdef", c.size, c.count, read_only), kShortWrite);
    } else {
      EXPECT_NO_THROW(Fwrite("abcdef", c.size, c.count, read_only));
    }
    fclose(read_only);
  }
}

// A product of size and count that wraps to 0 is no request for nothing:
// nothing moves, and the call raises.
TEST(CheckedStreamTest, WrappingProductsRaise) {
  const unsigned long kHalf = 1UL << 32;  // kHalf * kHalf wraps to 0
  char buffer[8] = {};
  FILE* in = FileWith("abc");
  EXPECT_RAISES(Fread(buffer, kHalf, kHalf, in), kShortRead);
  EXPECT_EQ(ftell(in), 0);
  void* block = nullptr;
  CaptureStdout();
  EXPECT_RAISES(Fread1(&block, kHalf, kHalf, in), kBadSize);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(block, nullptr);
  fclose(in);
  FILE* out = tmpfile();
  EXPECT_RAISES(Fwrite(buffer, kHalf, kHalf, out), kShortWrite);
  EXPECT_EQ(ftell(out), 0);
  fclose(out);
}

TEST(CheckedStreamTest, FwriteWrites) {
  FILE* f = tmpfile();
  Fwrite("ab\0cd", 1, 5, f);
  rewind(f);
  char buffer[5];
  ASSERT_EQ(fread(buffer, 1, 5, f), 5u);
  EXPECT_EQ(std::string(buffer, 5), std::string("ab\0cd", 5));
  fclose(f);
}

TEST(CheckedStreamTest, Fread1StoresTheBlockBeforeReading) {
  FILE* in = FileWith("abc");
  void* block = nullptr;
  Fread1(&block, 1, 3, in);
  EXPECT_EQ(std::string(static_cast<char*>(block), 3), "abc");
  free(block);

  rewind(in);
  block = nullptr;
  EXPECT_RAISES(Fread1(&block, 2, 4, in), kShortRead);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(block), 3), "abc");
  free(block);

  // The size goes to Calloc first, so it leads the refusal message, and a
  // size that is negative as a signed long raises 100.
  CaptureStdout();
  EXPECT_RAISES(Fread1(&block, kImpossible, 1, in), kNoMemory);
  EXPECT_EQ(GetCapturedStdout(),
            "\n Error kallok " + std::to_string(kImpossible) + " 1");
  EXPECT_RAISES(Fread1(&block, static_cast<unsigned long>(-1), 1, in),
                kBadSize);
  fclose(in);
}

TEST(CheckedStreamTest, FileLengthRestoresThePosition) {
  FILE* f = FileWith("0123456789");
  fseek(f, 4, SEEK_SET);
  EXPECT_EQ(FileLength(f), 10);
  EXPECT_EQ(ftell(f), 4);
  EXPECT_EQ(fgetc(f), '4');
  fclose(f);
}

TEST(CheckedStreamTest, FileLengthOfAPipeRaisesInt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* reader = fdopen(fds[0], "rb");
  EXPECT_RAISES(FileLength(reader), kSeekFailed);
  fclose(reader);
  close(fds[1]);
}

}  // namespace
