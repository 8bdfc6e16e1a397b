// An alphabet's rules read line by line into an order of weights, each a
// class of characters, and that order made a collation.
#include "sort/alphabet.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "order/koi8.h"
#include "order/text.h"
#include "order/utf8_keys.h"
#include "sort/alphabet_order.h"

namespace keysort {
namespace {

// A character of the rules: its code point, and the text it was written
// as, for messages.
struct Character {
  uint32_t code_point;
  const char* text;
  size_t length;
};

// Reads the rules line by line and applies each to the order.
class Rules {
 public:
  Rules(KeyMode mode, AlphabetError* error) : order_(mode), error_(error) {}

  bool Read(const char* text, size_t length) {
    size_t at =
        StartsWithByteOrderMark(reinterpret_cast<const unsigned char*>(text),
                                static_cast<int64_t>(length))
            ? kByteOrderMarkLength
            : 0;
    // An empty text still has its first line, which is wrong.
    do {
      const char* p = text + at;
      const auto* feed = static_cast<const char*>(memchr(p, '\n', length - at));
      const char* stop = feed ? feed : text + length;
      ++line_;
      if (memchr(p, 0, stop - p))
        return Fail("a NUL byte, which is no character of a rule");
      if (!Line(p, stop > p && stop[-1] == '\r' ? stop - 1 : stop))
        return false;
      at = feed ? feed + 1 - text : length;
    } while (at < length);
    return true;
  }

  const AlphabetOrder& order() const { return order_; }

 private:
  __attribute__((format(printf, 2, 3))) bool Fail(const char* format, ...) {
    error_->line = line_;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(error_->reason, sizeof error_->reason, format, arguments);
    va_end(arguments);
    return false;
  }

  bool Line(const char* p, const char* end) {
    while (end > p && end[-1] == ' ') --end;
    for (const char* q = p; q < end;) {
      uint32_t cp;
      const int n =
          end - q >= 4
              ? DecodeUtf8(reinterpret_cast<const unsigned char*>(q), &cp)
              : DecodeShort(q, end, &cp);
      if (n == 0) return Fail("not UTF-8");
      q += n;
    }
    if (line_ == 1) {
      if (static_cast<size_t>(end - p) != strlen(kAlphabetHeader) ||
          memcmp(p, kAlphabetHeader, end - p) != 0)
        return Fail("the first line must be \"%s\"", kAlphabetHeader);
      return true;
    }
    while (p < end && *p == ' ') ++p;
    if (p == end || *p == '#') return true;
    if (Starts(p, end, "ignore:")) return PutListed(kSkipped, p + 7, end);
    const bool after = Starts(p, end, "after ");
    if (!after && !Starts(p, end, "same "))
      return Fail("a rule is \"after X:\", \"same X:\" or \"ignore:\"");
    p += after ? 6 : 5;
    Character anchor;
    const char* colon = TakeCharacter(p, end, &anchor);
    if (!colon || colon == end || *colon != ':')
      return Fail("a rule's anchor is one character and a colon");
    if (!Placeable(anchor)) return false;
    const int64_t unit = order_.UnitOf(anchor.code_point);
    const int16_t klass = order_.ClassOf(unit);
    if (klass == kSkipped)
      return Fail("the anchor \"%.*s\" is ignored", Shown(anchor), anchor.text);
    if (klass == kNoClass)
      return Fail("the anchor \"%.*s\" has no weight to go after or share",
                  Shown(anchor), anchor.text);
    return after ? After(klass, colon + 1, end)
                 : PutListed(klass, colon + 1, end);
  }

  static constexpr int kMaxPerRule = 512;

  // A rule's list: its characters' units, and where each of its classes
  // begins among them.
  struct List {
    int64_t units[kMaxPerRule];
    int starts[kMaxPerRule];
    int classes = 0;
    int count = 0;
  };

  // Reads a rule's characters into `list`, each checked and listed once,
  // `|` starting a class where `bars` allows it.
  bool ReadList(const char* p, const char* end, bool bars, List* list) {
    bool open = true;  // the current class has no character yet
    for (;;) {
      while (p < end && *p == ' ') ++p;
      if (p == end) break;
      const char* token_end = static_cast<const char*>(memchr(p, ' ', end - p));
      if (!token_end) token_end = end;
      if (bars && token_end - p == 1 && *p == '|') {
        if (open) return Fail("a \"|\" with no character before it");
        open = true;
        p = token_end;
        continue;
      }
      Character c;
      const char* rest = TakeCharacter(p, token_end, &c);
      if (!rest) return false;
      if (rest != token_end)
        return Fail("\"%.*s\" is more than one character",
                    static_cast<int>(token_end - p), p);
      if (!Placeable(c)) return false;
      const int64_t unit = order_.UnitOf(c.code_point);
      uint32_t listed = 0;
      if (const int before = order_.ListedOn(unit, &listed))
        return listed != c.code_point
                   ? Fail(
                         "\"%.*s\" takes the KOI8 byte of a character "
                         "listed on line %d",
                         Shown(c), c.text, before)
                   : Fail("\"%.*s\" is listed twice, on line %d and line %d",
                          Shown(c), c.text, before, line_);
      if (list->count == kMaxPerRule ||
          !order_.NoteListed(unit, c.code_point, line_))
        return Fail("too many characters");
      if (open) {
        list->starts[list->classes++] = list->count;
        open = false;
      }
      list->units[list->count++] = unit;
      p = token_end;
    }
    if (list->count == 0) return Fail("no character after the colon");
    if (open) return Fail("a \"|\" with no character after it");
    return true;
  }

  // Puts each class listed in a weight of its own, in turn, right after
  // the anchor's.
  bool After(int16_t anchor, const char* p, const char* end) {
    List list;
    if (!ReadList(p, end, true, &list)) return false;
    int position = order_.PositionOf(anchor);
    for (int k = 0; k < list.classes; ++k) {
      const int16_t klass = order_.InsertAfter(position++);
      if (klass < 0)
        return Fail("more weights than fit: the rules may add at most %d",
                    kMaxAddedWeights);
      const int last = k + 1 < list.classes ? list.starts[k + 1] : list.count;
      for (int i = list.starts[k]; i < last; ++i)
        if (!order_.Put(list.units[i], klass))
          return Fail("too many characters");
    }
    return true;
  }

  // Puts every character listed in `klass`: an anchor's, for `same`, or
  // kSkipped, for `ignore`.
  bool PutListed(int16_t klass, const char* p, const char* end) {
    List list;
    if (!ReadList(p, end, false, &list)) return false;
    for (int i = 0; i < list.count; ++i)
      if (!order_.Put(list.units[i], klass)) return Fail("too many characters");
    return true;
  }

  // Whether a character may have a place in the order: not one that ends a
  // key or a line, and in the default mode one with an 8-bit byte.
  bool Placeable(const Character& c) {
    const uint32_t cp = c.code_point;
    if (cp == 0 || cp == '\t' || cp == '\r' || (cp < 256 && EndsKey(cp)))
      return Fail(
          "\"%.*s\" ends a key or a line, and has no place in an "
          "alphabet",
          Shown(c), c.text);
    if (order_.UnitOf(cp) < 0)
      return Fail(
          "\"%.*s\" has no byte in the 8-bit character set; use "
          "--utf8",
          Shown(c), c.text);
    return true;
  }

  // One character at p: U+XXXX, or one UTF-8 character; returns where it
  // ends, or null after a failure.
  const char* TakeCharacter(const char* p, const char* end, Character* c) {
    c->text = p;
    if (end - p > 2 && p[0] == 'U' && p[1] == '+') {
      const char* q = p + 2;
      uint32_t cp = 0;
      int digits = 0;
      for (; q < end && digits < 7 && isxdigit(static_cast<unsigned char>(*q));
           ++q, ++digits)
        cp = cp * 16 + HexValue(*q);
      if (digits >= 1 && digits <= 6 && cp <= 0x10FFFF &&
          !(cp >= 0xD800 && cp <= 0xDFFF)) {
        c->code_point = cp;
        c->length = q - p;
        return q;
      }
      c->length = q - p;
      return Fail("\"%.*s\" is no code point", Shown(*c), c->text), nullptr;
    }
    uint32_t cp = 0;
    const int n = DecodeShort(p, end, &cp);
    c->code_point = cp;
    c->length = n;
    return p + n;
  }

  // DecodeUtf8 on at most end - p bytes.
  static int DecodeShort(const char* p, const char* end, uint32_t* cp) {
    unsigned char bytes[kMaxWeightBytes] = {};
    memcpy(bytes, p, std::min<size_t>(sizeof bytes, end - p));
    return DecodeUtf8(bytes, cp);
  }

  static int HexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  }

  static bool Starts(const char* p, const char* end, const char* word) {
    const size_t n = strlen(word);
    return static_cast<size_t>(end - p) >= n && memcmp(p, word, n) == 0;
  }

  // A character's text as a message shows it, at most a few dozen bytes.
  static int Shown(const Character& c) {
    return static_cast<int>(std::min<size_t>(c.length, 40));
  }

  AlphabetOrder order_;
  AlphabetError* error_;
  int line_ = 0;
};

}  // namespace

size_t CollationScratchSize() { return sizeof(Rules); }

bool MakeCollationIn(void* scratch, const char* text, size_t length,
                     KeyMode mode, Collation* collation, AlphabetError* error) {
  Rules* rules = new (scratch) Rules(mode, error);
  const bool made = rules->Read(text, length);
  if (made) rules->order().Make(collation);
  rules->~Rules();
  return made;
}

}  // namespace keysort
