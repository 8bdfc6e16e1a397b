// Every allocation of every string operation made to fail in turn: the code
// -1 reaches the caller after the library's message, the strings involved
// keep their state, and destroying them afterwards is clean (the sanitizer
// build checks for double frees and leaks).
#include <functional>
#include <string>

#include "failing_alloc.h"
#include "mylib.h"
#include "raises.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The text is copied into a std::string, so a snapshot stays comparable whatever later happens to
// the string's own block. Capacity is compared too: an operation that grew its block and then
// failed would show up even with its text unchanged.
struct Snapshot {
  std::string text;
  int length, capacity;
  bool operator==(const Snapshot& o) const {
    return text == o.text && length == o.length && capacity == o.capacity;
  }
};

Snapshot Take(const t_String& s) { return {s.text, s.length, s.capacity}; }

// GoogleTest finds this by argument-dependent lookup and prints both snapshots with it when an
// EXPECT_EQ fails.
void PrintTo(const Snapshot& s, std::ostream* os) {
  *os << '"' << s.text << "\" length " << s.length << " capacity "
      << s.capacity;
}

struct Operation {
  const char* name;
  std::function<void(t_String& target, t_String& other)> run;
};

const Operation kOperations[] = {
    {"default construct", [](t_String&, t_String&) { t_String s; }},
    {"construct from text", [](t_String&, t_String&) { t_String s("hello"); }},
    {"copy construct", [](t_String& t, t_String&) { t_String s(t); }},
    {"assign string", [](t_String& t, t_String& o) { t = o; }},
    {"assign text", [](t_String& t, t_String&) { t = "a longer text"; }},
    {"append char", [](t_String& t, t_String&) { t += 'd'; }},
    {"append text", [](t_String& t, t_String&) { t += "defgh"; }},
    {"append string", [](t_String& t, t_String& o) { t += o; }},
    {"append itself", [](t_String& t, t_String&) { t += t; }},
    {"radd", [](t_String& t, t_String&) { t.radd('x', 5); }},
    {"setlen", [](t_String& t, t_String&) { t.setlen(50); }},
    {"string + char", [](t_String& t, t_String&) { t_String r = t + 'c'; }},
    {"char + string", [](t_String& t, t_String&) { t_String r = 'c' + t; }},
    {"string + text", [](t_String& t, t_String&) { t_String r = t + "xy"; }},
    {"text + string", [](t_String& t, t_String&) { t_String r = "xy" + t; }},
    {"string + string", [](t_String& t, t_String& o) { t_String r = t + o; }},
    {"mysprintf",
     [](t_String& t, t_String&) {
       // The last argument is the target's own text, so the old text has to stay readable until
       // the formatting is done. With "abc" the result has 160 characters: 6 for "key=7 ", 150 for
       // the padded 1, one bar and 3 for the text.
       t.mysprintf("%s=%d %150d|%s", "key", 7, 1, t.text);
     }},
};

TEST(AllocationFailureTest, EveryStringOperationAtEveryAllocation) {
  for (const Operation& op : kOperations) {
    SCOPED_TRACE(op.name);
    int refusals = 0;
    // The loop has no upper bound and ends at the first n that no allocation reaches. An operation
    // with three allocations is refused at n = 1, 2 and 3 and runs through at n = 4.
    for (int n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      // Both strings are made anew for each n and before the failure is armed, so their own
      // allocations are not counted.
      t_String target("abc"), other("xyz");
      const Snapshot target_before = Take(target), other_before = Take(other);
      CaptureStdout();
      bool refused;
      {
        FailingAllocation failing(n);
        try {
          op.run(target, other);
        } catch (char code) {
          EXPECT_EQ(code, kNoMemory);
        }
        // Asked while `failing` still exists; the checks below run after it is gone.
        refused = failing.Refused();
      }
      std::string message = GetCapturedStdout();
      if (!refused) {
        EXPECT_EQ(message, "");
        break;
      }
      ++refusals;
      // A search from the end limited to position 0 can match only at the start, so this tests for
      // a prefix.
      EXPECT_EQ(message.rfind("\n Error ", 0), 0u) << message;
      EXPECT_EQ(Take(target), target_before);
      EXPECT_EQ(Take(other), other_before);
    }
    // Without this, an operation that never allocates would leave the loop at n = 1 and pass with
    // no failure tried.
    EXPECT_GT(refusals, 0) << "the operation allocates";
  }
}

TEST(AllocationFailureTest, ConcatenationTakesThreeBlocks) {
  t_String ab("ab"), cd("cd");
  for (int n = 1; n <= 3; ++n) {
    CaptureStdout();
    FailingAllocation failing(n);
    EXPECT_RAISES(ab + cd, kNoMemory);
    EXPECT_TRUE(failing.Refused());
    GetCapturedStdout();
  }
  // The three refusals above and this unrefused run together pin the count at exactly three.
  FailingAllocation fourth(4);
  EXPECT_STREQ((ab + cd).text, "abcd");
  EXPECT_FALSE(fourth.Refused());
}

TEST(AllocationFailureTest, FileOpenWithoutPathCopy) {
  // This must be a writable array, as mkstemp replaces the X's in place; the later calls then use
  // the name of a file that exists.
  char pattern[] = "/tmp/keysort-alloc-XXXXXX";
  int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  {
    // The inner block destroys `f`, with its stream open and its path null, before the file is
    // unlinked.
    t_File f;
    CaptureStdout();
    FailingAllocation failing(1);
    EXPECT_RAISES(f.Fopen(pattern, "rb"), kNoMemory);
    EXPECT_TRUE(failing.Refused());
    // The path has 25 characters and its terminating NUL makes 26, so the message ends in "kallok
    // 26 1".
    EXPECT_EQ(GetCapturedStdout(),
              "\n Error kallok " + std::to_string(strlen(pattern) + 1) + " 1");
    EXPECT_NE(f.stream, nullptr) << "the stream stays open";
    EXPECT_EQ(f.path, nullptr);
  }
  close(fd);
  unlink(pattern);
}

}  // namespace
