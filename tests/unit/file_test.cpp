// t_File: opening, its own path copy, reads and writes that raise, seeks.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mylib.h"
#include "raises.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using FileTest = TempDirTest;

TEST_F(FileTest, FreshObjectHoldsNothing) {
  t_File f;
  EXPECT_EQ(f.path, nullptr);
  EXPECT_EQ(f.stream, nullptr);
  char buffer[4];
  // With no stream open, each call raises its own code, the same one a failed transfer or seek
  // gives.
  EXPECT_RAISES(f.Fwrite("ab", 1, 2), kShortWrite);
  EXPECT_RAISES(f.Fread(buffer, 1, 2), kShortRead);
  EXPECT_RAISES(f.Fseek(0, SEEK_SET), kSeekRefused);
}

TEST_F(FileTest, FailedOpenThenOpen) {
  t_File f;
  EXPECT_RAISES(f.Fopen(Path("missing/file").c_str(), "rb"), kOpenFailed);
  EXPECT_EQ(f.stream, nullptr);
  EXPECT_EQ(f.path, nullptr);

  std::string path = Path("data");
  // A heap copy the test can overwrite and free, so a path that merely pointed at it would no
  // longer match below.
  char* callers = strdup(path.c_str());
  f.Fopen(callers, "w+b");
  EXPECT_NE(f.stream, nullptr);
  // Compares addresses, while the check against the string further down compares characters.
  EXPECT_NE(f.path, callers);
  callers[0] = 'X';
  free(callers);
  EXPECT_EQ(f.path, path) << "the path copy is the object's own";
}

TEST_F(FileTest, ReadWriteAndSeek) {
  t_File f;
  f.Fopen(Path("data").c_str(), "w+b");
  f.Fwrite("abcdef", 2, 3);
  // fwrite returns the count of whole items written: 0 of 0 asked for is a success, but items of
  // size 0 also give 0, short of the 2 asked for.
  EXPECT_NO_THROW(f.Fwrite("x", 1, 0));
  EXPECT_RAISES(f.Fwrite("xy", 0, 2), kShortWrite);

  char buffer[8] = {};
  // A stream open for update needs a seek or flush between writing and reading; this one also goes
  // back to the first byte.
  f.Fseek(0, SEEK_SET);
  f.Fread(buffer, 3, 2);
  EXPECT_STREQ(buffer, "abcdef");
  EXPECT_NO_THROW(f.Fread(buffer, 1, 0));
  EXPECT_RAISES(f.Fread(buffer, 0, 2), kShortRead);
  EXPECT_RAISES(f.Fread(buffer, 1, 1), kShortRead);  // past the end

  // The object still holds the stream after a failed read.
  f.Fseek(0, SEEK_SET);
  f.Fread(buffer, 1, 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");

  EXPECT_NO_THROW(f.Fseek(100, SEEK_END)) << "beyond the end is accepted";
  EXPECT_RAISES(f.Fseek(0, 7), kSeekRefused);
  EXPECT_RAISES(f.Fseek(-1, SEEK_SET), kSeekRefused);
}

TEST_F(FileTest, SecondOpenClosesTheFirstStream) {
  t_File f;
  f.Fopen(Path("first").c_str(), "wb");
  f.Fwrite("abc", 1, 3);  // still in the stream's buffer
  f.Fopen(Path("second").c_str(), "wb");
  EXPECT_EQ(ReadFile(Path("first")), "abc") << "closed, hence flushed";
  EXPECT_EQ(f.path, Path("second"));

  // A failed open still gives up what the object held before.
  EXPECT_RAISES(f.Fopen(Path("missing/file").c_str(), "rb"), kOpenFailed);
  EXPECT_EQ(f.stream, nullptr);
  EXPECT_EQ(f.path, nullptr) << "the old copy went with the old stream";
}

TEST_F(FileTest, DestructorClosesTheStream) {
  {
    // The inner block ends the object's life before the file is read, since the bytes may sit in
    // the stream's buffer until it closes.
    t_File f;
    f.Fopen(Path("data").c_str(), "wb");
    f.Fwrite("xyz", 3, 1);
  }
  EXPECT_EQ(ReadFile(Path("data")), "xyz");
}

}  // namespace
