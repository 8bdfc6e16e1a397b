// t_String: its exact growth, its length limit, NUL characters, sources in
// its own buffer, and the comparisons.
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "mylib.h"
#include "raises.h"

namespace {

using namespace std::string_literals;

// The string's bytes up to length (NULs included), length and capacity.
struct State {
  std::string bytes;
  int length, capacity;
  // Capacity is compared too, so a step fails when the text is right but the buffer is a byte
  // larger or smaller than expected.
  bool operator==(const State& o) const {
    return bytes == o.bytes && length == o.length && capacity == o.capacity;
  }
};

// Built from pointer and length, so a NUL inside the string is kept rather than ending it. It
// trusts length: text written straight into the buffer does not show until an operation has
// counted it.
State StateOf(const t_String& s) {
  return {std::string(s.text, s.length), s.length, s.capacity};
}

// GoogleTest finds this by argument-dependent lookup when a comparison of two states fails; it
// must stay in State's namespace.
void PrintTo(const State& s, std::ostream* os) {
  *os << testing::PrintToString(s.bytes) << " length " << s.length
      << " capacity " << s.capacity;
}

struct Step {
  const char* name;
  std::function<void(t_String&)> apply;
  // The state expected once apply has run. Each step starts from the state the one before it left,
  // so inserting or reordering steps changes the later expectations.
  State after;
};

// Each table runs its steps in turn on one string.
void RunSteps(t_String& s, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.apply(s);
    // A mismatch does not stop the table, so one wrong step can make the steps after it fail as
    // well; read the first failure first.
    EXPECT_EQ(StateOf(s), step.after);
    // The terminator lies outside the bytes that State holds, so it needs its own check.
    EXPECT_EQ(s.text[s.length], 0) << "terminated";
  }
}

TEST(StringGrowthTest, ExactGrowth) {
  t_String s;
  // Even an empty string has capacity 1, for the terminator. The parentheses keep the macro from
  // splitting the braced list at its commas.
  EXPECT_EQ(StateOf(s), (State{"", 0, 1}));
  EXPECT_STREQ(static_cast<char*>(s), "");
  // An append that does not fit grows the buffer to length + 1 and no further. Only setlen leaves
  // spare room: at capacity 10, "fghi" takes the length from 5 to 9 and still fits with its
  // terminator, while the tenth character needs 11 bytes. A setlen below the present capacity and
  // a radd count of zero or less change nothing.
  RunSteps(
      s,
      {
          {"+= a", [](t_String& s) { s += 'a'; }, {"a", 1, 2}},
          {"+= b", [](t_String& s) { s += 'b'; }, {"ab", 2, 3}},
          {"+= c", [](t_String& s) { s += 'c'; }, {"abc", 3, 4}},
          {"+= de", [](t_String& s) { s += "de"; }, {"abcde", 5, 6}},
          {"+= empty", [](t_String& s) { s += ""; }, {"abcde", 5, 6}},
          {"setlen below", [](t_String& s) { s.setlen(4); }, {"abcde", 5, 6}},
          {"setlen 10", [](t_String& s) { s.setlen(10); }, {"abcde", 5, 10}},
          {"fills to 9",
           [](t_String& s) { s += "fghi"; },
           {"abcdefghi", 9, 10}},
          {"tenth grows",
           [](t_String& s) { s += 'j'; },
           {"abcdefghij", 10, 11}},
          {"radd 0",
           [](t_String& s) { s.radd('x', 0); },
           {"abcdefghij", 10, 11}},
          {"radd -2",
           [](t_String& s) { s.radd('x', -2); },
           {"abcdefghij", 10, 11}},
          {"radd 3",
           [](t_String& s) { s.radd('x', 3); },
           {"abcdefghijxxx", 13, 14}},
          {"assign text", [](t_String& s) { s = "ab"; }, {"ab", 2, 3}},
          {"radd into room",
           [](t_String& s) { s.radd('x', 3); },
           {"abxxx", 5, 6}},
      });
}

TEST(StringGrowthTest, AssignmentTakesAnExactBuffer) {
  t_String big;
  // A large buffer first, so that the capacity of 3 below shows that assignment does not keep the
  // old room.
  big.setlen(50);
  t_String two("xy");
  big = two;
  EXPECT_EQ(StateOf(big), (State{"xy", 2, 3}));
  t_String copy(big);
  EXPECT_EQ(StateOf(copy), (State{"xy", 2, 3}));
  EXPECT_NE(copy.text, big.text) << "a copy owns its own buffer";
  EXPECT_EQ(StateOf(t_String("")), (State{"", 0, 1}));
}

TEST(StringGrowthTest, NulCharacters) {
  t_String s("ab");
  RunSteps(
      s, {
             {"+= NUL counts", [](t_String& s) { s += '\0'; }, {"ab\0"s, 3, 4}},
         });
  // A text appended next goes to the first NUL; length counts both.
  s += "cd";
  EXPECT_STREQ(s.text, "abcd");
  // 3 counted with the NUL plus 2 for "cd" is 5, although the visible text has only four
  // characters; the capacity follows length, not the text.
  EXPECT_EQ(s.length, 5);
  EXPECT_EQ(s.capacity, 6);

  t_String ab("ab");
  // Unlike +=, operator + does not count an added NUL: on either side the result is plain "ab".
  t_String plus_nul = ab + '\0', nul_plus = '\0' + ab;
  EXPECT_EQ(StateOf(plus_nul), (State{"ab", 2, 3}));
  EXPECT_EQ(StateOf(nul_plus), (State{"ab", 2, 3}));
}

// Room reserved by setlen and filled through operator char *: every
// operation that copies the string counts the text written there, so none
// writes past a buffer (the sanitizer build checks) and none loses it.
TEST(StringGrowthTest, TextWrittenThroughTheBuffer) {
  // Each string has length 0 but nine characters and a terminator in its buffer, which fill the
  // capacity of 10 exactly.
  auto written = [] {
    auto s = std::make_unique<t_String>();
    s->setlen(10);
    strcpy(*s, "123456789");
    return s;
  };
  const t_String xy("xy");
  struct {
    const char* name;
    // The += rows return a copy of the changed string, so the state compared is that of the copy.
    std::function<t_String(t_String&)> apply;
    State expected;
  } cases[] = {
      {"+= text",
       [](t_String& w) {
         w += "abc";
         return t_String(w);
       },
       {"123456789abc", 12, 13}},
      {"+= string",
       [&](t_String& w) {
         w += xy;
         return t_String(w);
       },
       {"123456789xy", 11, 12}},
      {"+= itself",
       [](t_String& w) {
         // Source and target share a buffer that has to grow: 9 + 9 characters need 19 bytes, and
         // the old text must still be readable while it is copied.
         w += w;
         return t_String(w);
       },
       {"123456789123456789", 18, 19}},
      {"copy", [](t_String& w) { return t_String(w); }, {"123456789", 9, 10}},
      {"assigned",
       [](t_String& w) {
         // The target holds 11 characters in 12 bytes, so the expected capacity of 10 tells a new
         // exact buffer from a reused one.
         t_String a("long enough");
         a = w;
         return a;
       },
       {"123456789", 9, 10}},
      {"+ char", [](t_String& w) { return w + 'c'; }, {"123456789c", 10, 11}},
      {"char +", [](t_String& w) { return 'c' + w; }, {"c123456789", 10, 11}},
      {"+ text", [](t_String& w) { return w + "ab"; }, {"123456789ab", 11, 12}},
      {"text +", [](t_String& w) { return "ab" + w; }, {"ab123456789", 11, 12}},
      {"+ string",
       [&](t_String& w) { return w + xy; },
       {"123456789xy", 11, 12}},
      {"string +",
       [&](t_String& w) { return xy + w; },
       {"xy123456789", 11, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new string for each case, because the += rows change the one they are given.
    auto w = written();
    EXPECT_EQ(StateOf(c.apply(*w)), c.expected);
  }
}

TEST(StringGrowthTest, SourcesInTheOwnBuffer) {
  t_String s("ab");
  char* own = s.text;
  s = s;
  EXPECT_EQ(s.text, own) << "self-assignment keeps the buffer";
  // The sources point into the buffer being replaced, so it must outlive the copy. For example,
  // text + 2 of "abab" is "ab", and appending it gives "ababab" in a buffer grown from 5 bytes to
  // 7.
  RunSteps(
      s,
      {
          {"s += s", [](t_String& s) { s += s; }, {"abab", 4, 5}},
          {"s += own tail",
           [](t_String& s) { s += s.text + 2; },
           {"ababab", 6, 7}},
          {"s = own tail", [](t_String& s) { s = s.text + 4; }, {"ab", 2, 3}},
      });
  t_String roomy("abc");
  roomy.setlen(20);
  roomy += roomy.text + 1;  // no growth: the source is copied in place
  // The first byte appended overwrites the terminator that ends the source, so a copy running
  // until it meets a NUL would miss its end; the two characters of "bc" have to be measured
  // beforehand.
  EXPECT_EQ(StateOf(roomy), (State{"abcbc", 5, 20}));
}

TEST(StringConcatenationTest, OperandsStayAndResultsAreExact) {
  t_String ab("ab"), cd("cd");
  // All the sums are computed as the table is built, so the checks of ab and cd after the loop
  // cover every row.
  struct {
    const char* name;
    t_String result;
    State expected;
  } cases[] = {
      {"string + char", ab + 'c', {"abc", 3, 4}},
      {"char + string", 'c' + ab, {"cab", 3, 4}},
      {"string + text", ab + "xyz", {"abxyz", 5, 6}},
      {"text + string", "xyz" + ab, {"xyzab", 5, 6}},
      {"string + string", ab + cd, {"abcd", 4, 5}},
      {"string + itself", ab + ab, {"abab", 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StateOf(c.result), c.expected);
  }
  EXPECT_EQ(StateOf(ab), (State{"ab", 2, 3}));
  EXPECT_EQ(StateOf(cd), (State{"cd", 2, 3}));
}

TEST(StringLimitTest, At32766Characters) {
  const std::string most(kMaxStringLength, 'x');
  t_String s(most.c_str());
  EXPECT_EQ(s.length, kMaxStringLength);
  // The string is exactly at the limit, so even one more character must raise, through each way of
  // appending.
  EXPECT_RAISES(s += 'y', kBadSize);
  EXPECT_RAISES(s += "y", kBadSize);
  EXPECT_RAISES(s += s, kBadSize);
  EXPECT_RAISES(s.radd('y', 1), kBadSize);
  EXPECT_RAISES(s + 'y', kBadSize);
  EXPECT_RAISES('y' + s, kBadSize);
  EXPECT_EQ(StateOf(s).bytes, most) << "a refused append changes nothing";

  const std::string too_long(kMaxStringLength + 1, 'x');
  EXPECT_RAISES(t_String{too_long.c_str()}, kBadSize);
  t_String assigned("keep");
  EXPECT_RAISES(assigned = too_long.c_str(), kBadSize);
  // The old text survives a refused assignment, so the length has to be checked before the old
  // buffer is given up.
  EXPECT_STREQ(assigned.text, "keep");

  t_String built;
  // Reaches the limit by appending, one character short and then the last, to show that the limit
  // itself is still allowed.
  built.radd('x', kMaxStringLength - 1);
  built += 'x';
  EXPECT_EQ(built.length, kMaxStringLength);
  EXPECT_EQ(built.capacity, kMaxStringLength + 1);

  t_String reserve;
  // setlen counts bytes of buffer, terminator included, so its largest value is one more than the
  // longest text.
  reserve.setlen(32767);
  EXPECT_EQ(reserve.capacity, 32767);
  EXPECT_RAISES(reserve.setlen(32768), kBadSize);
  EXPECT_EQ(reserve.capacity, 32767);
}

TEST(StringCompareTest, ReversedOrderOperators) {
  struct {
    const char* left;
    const char* right;
    int equal, before, after;  // ==, > (left sorts first), < (left sorts last)
    // The operator != yields a signed difference, not a truth value: negative where left sorts
    // first, zero where the texts are equal.
    int sign;                  // of !=
  } cases[] = {
      {"abc", "abd", 0, 1, 0, -1}, {"abd", "abc", 0, 0, 1, 1},
      {"abc", "abc", 1, 0, 0, 0},  {"ab", "abc", 0, 1, 0, -1},
      {"", "a", 0, 1, 0, -1},      {"\xE1", "a", 0, 0, 1, 1},
  };
  // The row with \xE1 checks that bytes compare as unsigned: 225 sorts after 'a' at 97, where a
  // signed char would be negative and sort before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
    t_String a(c.left), b(c.right);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a > b, c.before);
    EXPECT_EQ(a < b, c.after);
    int difference = a != b;
    // Reduces the difference to -1, 0 or 1, since its size is not part of what is tested.
    EXPECT_EQ((difference > 0) - (difference < 0), c.sign);
  }
}

}  // namespace
