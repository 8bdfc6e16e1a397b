// Sequences of t_String operations against a model of what each one must
// give: the visible text, `length` and `capacity`, with the exact growth
// rule and the 32766-character limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "mylib.h"

namespace {

// What a string must hold: the text up to its first NUL, and the two counts.
struct Model {
  std::string text;
  long length = 0;
  // Counts the closing NUL, so an empty string has 1.
  long capacity = 1;

  // Whether characters stored at position `length` are seen: not once a NUL
  // counted in length hides them.
  bool Visible() const { return static_cast<long>(text.size()) == length; }
};

// Compares the text only up to its first NUL; characters behind a counted NUL show up in `length`
// alone.
void Check(const t_String& s, const Model& m) {
  if (s.text == nullptr || m.text != s.text || s.length != m.length ||
      s.capacity != m.capacity || s.capacity < s.length + 1)
    __builtin_trap();
}

// Raises 100 exactly when the model says the limit is passed.
template <typename Operation>
bool Within(long new_length, Operation operation) {
  // After a refusal the caller leaves its model alone, so the checks that end the round demand an
  // unchanged string.
  try {
    operation();
  } catch (char code) {
    if (code != kBadSize || new_length <= kMaxStringLength) __builtin_trap();
    return false;
  }
  if (new_length > kMaxStringLength) __builtin_trap();
  return true;
}

void FromText(Model& m, const std::string& t) {
  m.text = t;
  m.length = static_cast<long>(t.size());
  m.capacity = m.length + 1;
}

// `added` is the counted length and may exceed `seen`. The text joins at the first NUL: "a" with a
// counted NUL (length 2) plus "bc" gives "abc", length 4. Capacity grows to exactly n + 1, or
// stays if that already fits.
void Append(Model& m, long added, const std::string& seen) {
  long n = m.length + added;
  if (n >= m.capacity) m.capacity = n + 1;
  m.text += seen;
  m.length = n;
}

// A concatenation's result is built from its joined text.
void CheckJoined(const t_String& result, const std::string& joined) {
  Model m;
  // The result's length is that of the visible text, though callers judge the limit by the
  // operands' counted lengths.
  FromText(m, joined.substr(0, strlen(joined.c_str())));
  Check(result, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  t_String strings[2];
  Model models[2];
  while (in.remaining_bytes() > 0) {
    int a = in.ConsumeBool(), b = in.ConsumeBool();
    t_String& s = strings[a];
    Model& m = models[a];
    t_String& o = strings[b];
    Model o_model = models[b];  // a copy: s and o may be one string
    std::string t = in.ConsumeRandomLengthString(64);
    // Makes t.size() the length that an operation given only t.c_str() can find.
    t.resize(strlen(t.c_str()));
    char c = in.ConsumeIntegral<char>();
    switch (in.ConsumeIntegralInRange(0, 11)) {
      case 0:
        if (Within(m.length + 1, [&] { s += c; })) {
          // A NUL is counted but hides what follows: "ab" plus NUL has length 3, and a further 'c'
          // makes it 4 with the text still "ab".
          if (m.capacity < m.length + 2) m.capacity = m.length + 2;
          if (m.Visible() && c != 0) m.text += c;
          ++m.length;
        }
        break;
      case 1:
        if (Within(m.length + static_cast<long>(t.size()),
                   [&] { s += t.c_str(); }))
          Append(m, static_cast<long>(t.size()), t);
        break;
      case 2:
        if (Within(m.length + o_model.length, [&] { s += o; }))
          Append(m, o_model.length, o_model.text);
        break;
      case 3: {
        short count = in.ConsumeIntegralInRange<short>(-2, 20000);
        // A count of zero or less must change nothing and raise nothing.
        long n = m.length + (count > 0 ? count : 0);
        if (Within(n, [&] { s.radd(c, count); }) && count > 0) {
          if (n + 1 > m.capacity) m.capacity = n + 1;
          if (m.Visible() && c != 0) m.text.append(count, c);
          m.length = n;
        }
        break;
      }
      case 4: {
        long n = in.ConsumeIntegralInRange<long>(-5, 33000);
        // setlen takes a capacity, which includes the NUL, so 32767 is allowed and 32768 refused.
        // A value within the present capacity, even a negative one, changes nothing.
        bool refused = n > m.capacity && n > 32767;
        try {
          s.setlen(n);
          if (refused) __builtin_trap();
          if (n > m.capacity) m.capacity = n;
        } catch (char code) {
          if (code != kBadSize || !refused) __builtin_trap();
        }
        break;
      }
      case 5:
        s = t.c_str();
        // Assignment drops spare capacity. At most 64 characters arrive, so no limit applies.
        FromText(m, t);
        break;
      case 6:
        s = o;
        // Self-assignment keeps spare capacity; otherwise the counted length is copied, hidden
        // characters included.
        if (a != b) {
          m.text = o_model.text;
          m.length = o_model.length;
          m.capacity = o_model.length + 1;
        }
        break;
      case 7: {
        std::string joined = m.text;
        if (m.Visible() && c != 0) joined += c;
        if (Within(m.length + 1, [&] { CheckJoined(s + c, joined); })) {
        }
        // A NUL put in front adds nothing; it does not hide the text behind it.
        std::string before = c == 0 ? m.text : std::string(1, c) + m.text;
        if (Within(m.length + 1, [&] { CheckJoined(c + s, before); })) {
        }
        break;
      }
      case 8:
        Within(m.length + static_cast<long>(t.size()),
               [&] { CheckJoined(s + t.c_str(), m.text + t); });
        Within(m.length + static_cast<long>(t.size()),
               [&] { CheckJoined(t.c_str() + s, t + m.text); });
        break;
      case 9:
        Within(m.length + o_model.length,
               [&] { CheckJoined(s + o, m.text + o_model.text); });
        break;
      case 10: {
        // `!=` must carry strcmp's sign, while `>` holds when s comes first: "a" > "b" is true.
        int want = strcmp(m.text.c_str(), o_model.text.c_str());
        if ((s == o) != (want == 0) || ((s != o) < 0) != (want < 0) ||
            ((s != o) > 0) != (want > 0) || (s > o) != (want < 0) ||
            (s < o) != (want > 0))
          __builtin_trap();
        break;
      }
      case 11: {
        t_String copy(s);
        Model copied = m;
        // A copy keeps the counted length but not the spare capacity.
        copied.capacity = m.length + 1;
        Check(copy, copied);
        break;
      }
    }
    // Checking both strings also catches an operation that disturbs its other operand.
    Check(strings[0], models[0]);
    Check(strings[1], models[1]);
  }
  return 0;
}
