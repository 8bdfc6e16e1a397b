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

namespace keysort {
namespace {

// The default order's weights, 0 to 191, each a class of its own to start.
constexpr int kDefaultWeights = 192;
static_assert(kDefaultWeights + kMaxAddedWeights == kMaxWeights, "weights");

// What a character belongs to besides a class.
constexpr int16_t kNoClass = -1;  // weighed by its code point
constexpr int16_t kSkipped = -2;  // ignored

// The built-in alphabets. In the default mode the apostrophes that no
// 8-bit byte holds are not there to skip.
constexpr char kRussian[] = "keysort-alphabet 1\n";
constexpr char kRussianYo[] =
    "keysort-alphabet 1\nsame е: ё Ё\nafter щ: ъ Ъ | ы Ы | ь Ь\n";
constexpr char kUkrainianBytes[] =
    "keysort-alphabet 1\nafter г: ґ Ґ\nafter е: є Є\nafter и: і І | ї Ї\n"
    "ignore: '\n";
constexpr char kUkrainian[] =
    "keysort-alphabet 1\nafter г: ґ Ґ\nafter е: є Є\nafter и: і І | ї Ї\n"
    "ignore: ' ’ ʼ\n";
constexpr char kBelarusianBytes[] =
    "keysort-alphabet 1\nafter е: ё Ё\nafter з: і І\nafter у: ў Ў\n"
    "after щ: ы Ы\nignore: '\n";
constexpr char kBelarusian[] =
    "keysort-alphabet 1\nafter е: ё Ё\nafter з: і І\nafter у: ў Ў\n"
    "after щ: ы Ы\nignore: ' ’ ʼ\n";

// A character of the rules: its code point, and the text it was written
// as, for messages.
struct Character {
  uint32_t code_point;
  const char* text;
  size_t length;
};

// The characters of the order and the classes they are in, in the units
// of the key mode: bytes, or code points.
class Order {
 public:
  explicit Order(KeyMode mode) : mode_(mode) {
    for (int w = 0; w < kDefaultWeights; ++w)
      weights_[w] = static_cast<int16_t>(w);
    count_ = kDefaultWeights;
    next_class_ = kDefaultWeights;
    const Collation& d = kDefaultCollation;
    for (int b = 0; b < 256; ++b) class_of_byte_[b] = d.weight[b];
    for (uint32_t cp = 0; cp < kTabledCodePoints; ++cp)
      class_of_cp_[cp] =
          d.of_code_point[cp] == kByCodePoint ? kNoClass : d.of_code_point[cp];
  }

  // The unit of a character in this mode: its byte, or its code point; -1
  // for a character that the default mode's 8-bit text cannot hold.
  int64_t UnitOf(uint32_t code_point) const {
    if (mode_ == KeyMode::kUtf8) return code_point;
    return EightBitByte(code_point);
  }

  int16_t ClassOf(int64_t unit) const {
    if (mode_ != KeyMode::kUtf8) return class_of_byte_[unit];
    if (unit < kTabledCodePoints) return class_of_cp_[unit];
    const int at = FindBeyond(static_cast<uint32_t>(unit));
    return at < 0 ? kNoClass : class_beyond_[at];
  }

  // Puts `unit` in `klass`; false where no more characters past the table
  // fit.
  bool Put(int64_t unit, int16_t klass) {
    if (mode_ != KeyMode::kUtf8) {
      class_of_byte_[unit] = klass;
      for (const Koi8uLetter& letter : kKoi8uLetters)
        reads_koi8u_ |= letter.byte == unit;
      return true;
    }
    if (unit < kTabledCodePoints) {
      class_of_cp_[unit] = klass;
      return true;
    }
    int at = FindBeyond(static_cast<uint32_t>(unit));
    if (at < 0) {
      if (beyond_count_ == kMaxPlacedBeyond) return false;
      at = beyond_count_++;
      cp_beyond_[at] = static_cast<uint32_t>(unit);
    }
    class_beyond_[at] = klass;
    return true;
  }

  // The line that listed `unit` before, or 0; and notes that `line` does.
  // The line a unit was listed on, 0 for none, and the character that
  // listed it: another one where two share a byte.
  int ListedOn(int64_t unit, uint32_t* code_point) const {
    for (int i = 0; i < listed_count_; ++i)
      if (listed_unit_[i] == unit) {
        *code_point = listed_code_point_[i];
        return listed_line_[i];
      }
    return 0;
  }
  bool NoteListed(int64_t unit, uint32_t code_point, int line) {
    if (listed_count_ == kMaxListed) return false;
    listed_unit_[listed_count_] = unit;
    listed_code_point_[listed_count_] = code_point;
    listed_line_[listed_count_++] = line;
    return true;
  }

  // A new class right after the weight at `position`; -1 where none fits.
  int16_t InsertAfter(int position) {
    if (count_ == kMaxWeights) return -1;
    std::copy_backward(weights_ + position + 1, weights_ + count_,
                       weights_ + count_ + 1);
    weights_[position + 1] = next_class_;
    ++count_;
    return next_class_++;
  }

  int PositionOf(int16_t klass) const {
    return static_cast<int>(std::find(weights_, weights_ + count_, klass) -
                            weights_);
  }

  // The collation the order now makes.
  void Make(Collation* c) const {
    *c = kDefaultCollation;
    c->reads_koi8u = reads_koi8u_;
    int16_t weight_of_class[kMaxWeights + 1];
    for (int p = 0; p < count_; ++p)
      weight_of_class[weights_[p]] = static_cast<int16_t>(p);
    auto weight = [&](int16_t klass) {
      return static_cast<unsigned char>(weight_of_class[klass]);
    };
    if (mode_ != KeyMode::kUtf8) {
      for (int b = 0; b < 256; ++b) {
        c->ignored_byte[b] = class_of_byte_[b] == kSkipped;
        c->weight[b] = c->ignored_byte[b] ? 0 : weight(class_of_byte_[b]);
        c->ignores_bytes |= c->ignored_byte[b];
      }
      return;
    }
    for (uint32_t cp = 0; cp < kTabledCodePoints; ++cp) {
      const int16_t klass = class_of_cp_[cp];
      c->of_code_point[cp] = klass < 0 ? kByCodePoint : weight(klass);
      if (klass == kSkipped) {
        c->ignored_code_point[cp / 64] |= uint64_t{1} << cp % 64;
        c->ignores_characters = true;
      }
    }
    int order[kMaxPlacedBeyond];
    for (int i = 0; i < beyond_count_; ++i) order[i] = i;
    std::sort(order, order + beyond_count_,
              [&](int a, int b) { return cp_beyond_[a] < cp_beyond_[b]; });
    c->placed_count = 0;
    for (int k = 0; k < beyond_count_; ++k) {
      const int i = order[k];
      if (class_beyond_[i] == kNoClass) continue;
      c->placed[c->placed_count++] = {cp_beyond_[i],
                                      class_beyond_[i] == kSkipped
                                          ? kByCodePoint
                                          : weight(class_beyond_[i])};
      c->ignores_characters |= class_beyond_[i] == kSkipped;
    }
  }

 private:
  static constexpr int kMaxListed = 1024;

  int FindBeyond(uint32_t cp) const {
    for (int i = 0; i < beyond_count_; ++i)
      if (cp_beyond_[i] == cp) return i;
    return -1;
  }

  KeyMode mode_;
  int16_t weights_[kMaxWeights];  // the class of each weight, in turn
  int count_;
  int16_t next_class_;
  int16_t class_of_byte_[256];
  int16_t class_of_cp_[kTabledCodePoints];
  uint32_t cp_beyond_[kMaxPlacedBeyond];
  int16_t class_beyond_[kMaxPlacedBeyond];
  int beyond_count_ = 0;
  bool reads_koi8u_ = false;
  int64_t listed_unit_[kMaxListed];
  uint32_t listed_code_point_[kMaxListed];
  int listed_line_[kMaxListed];
  int listed_count_ = 0;
};

// Reads the rules line by line and applies each to the order.
class Rules {
 public:
  Rules(KeyMode mode, AlphabetError* error) : order_(mode), error_(error) {}

  bool Read(const char* text, size_t length) {
    size_t at = length >= 3 && memcmp(text, kByteOrderMark, 3) == 0 ? 3 : 0;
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

  const Order& order() const { return order_; }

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

  Order order_;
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

const char* BuiltInAlphabet(const char* name, KeyMode mode) {
  // Each built-in alphabet's rules in the default mode and in UTF-8, in the
  // order of kBuiltInAlphabets.
  static const char* const kRules[][2] = {{kRussian, kRussian},
                                          {kRussianYo, kRussianYo},
                                          {kUkrainianBytes, kUkrainian},
                                          {kBelarusianBytes, kBelarusian}};
  static_assert(sizeof kRules / sizeof *kRules == kBuiltInAlphabetCount,
                "a rule text for every built-in alphabet");
  for (int i = 0; i < kBuiltInAlphabetCount; ++i)
    if (strcmp(name, kBuiltInAlphabets[i]) == 0)
      return kRules[i][mode == KeyMode::kUtf8];
  return nullptr;
}

}  // namespace keysort
