// The built-in alphabets as their letter lists give them, and a model of
// their order written from those lists, not from the code: a letter that an
// alphabet places anew comes right after or right before the letter its
// description names (ґ after г, ы before ь); every other letter, and every
// character no list names, keeps the default order's weight; a letter an
// alphabet weighs as another takes that one's; each capital weighs as its small
// letter; apostrophes are skipped where the alphabet says so, and count toward
// no key's length. In the default mode a byte reads as KOI8-R, but for the
// letters KOI8-U and KOI8-RU put where KOI8-R has box drawing, which an
// alphabet that lists them reads there.
#ifndef KEYSORT_TESTS_SUPPORT_MODEL_ALPHABET_H_
#define KEYSORT_TESTS_SUPPORT_MODEL_ALPHABET_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "koi8_iconv.h"
#include "model_sort.h"
#include "model_utf8.h"
#include "order/collation.h"

// A letter placed anew: right after `next_to` (side +1) or right before it
// (side -1).
struct ModelPlaced {
  std::string letter, next_to;
  int side;
};

struct ModelAlphabet {
  std::string name;
  // The small letters in alphabet order, and of them those placed anew, in
  // the order they are placed.
  std::vector<std::string> letters;
  std::vector<ModelPlaced> placed;
  // Letters weighed as another: {"ё", "е"}.
  std::vector<std::pair<std::string, std::string>> same;
  bool skips_apostrophes = false;
};

inline std::vector<std::string> ModelLetters(const std::string& spaced) {
  std::vector<std::string> letters;
  for (size_t at = 0; at < spaced.size();) {
    const size_t space = spaced.find(' ', at);
    letters.push_back(spaced.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return letters;
}

// The four built-ins, as the manual lists them.
inline std::vector<ModelAlphabet> ModelAlphabets() {
  return {
      {"ru",
       ModelLetters("а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ь ы "
                    "ъ э ю я"),
       {},
       {},
       false},
      // ё weighed as е; ъ ы ь in the alphabet's order, right after щ.
      {"ru-yo",
       ModelLetters("а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы "
                    "ь э ю я"),
       {{"ъ", "щ", 1}, {"ы", "ъ", 1}, {"ь", "ы", 1}},
       {{"ё", "е"}},
       false},
      {"uk",
       ModelLetters("а б в г ґ д е є ж з и і ї й к л м н о п р с т у ф х ц ч "
                    "ш щ ь ю я"),
       {{"ґ", "г", 1}, {"є", "е", 1}, {"і", "и", 1}, {"ї", "і", 1}},
       {},
       true},
      // ё a letter of its own after е; і right after з, before и; ў after
      // у; ы before ь.
      {"be",
       ModelLetters("а б в г д е ё ж з і й к л м н о п р с т у ў ф х ц ч ш "
                    "ы ь э ю я"),
       {{"ё", "е", 1}, {"і", "з", 1}, {"ў", "у", 1}, {"ы", "ь", -1}},
       {},
       true},
  };
}

// The code point of a small letter for a capital Cyrillic one, or itself.
inline uint32_t ModelSmall(uint32_t cp) {
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  if (cp == 0x490) return 0x491;
  return cp;
}

inline uint32_t ModelCodePoint(const std::string& letter) {
  uint32_t cp = 0;
  ModelDecode(letter, 0, &cp);
  return cp;
}

// The KOI8-U and KOI8-RU letters at bytes KOI8-R gives box drawing.
inline const std::map<unsigned char, uint32_t>& ModelKoi8uLetters() {
  static const std::map<unsigned char, uint32_t> letters = {
      {0xA4, 0x454}, {0xA6, 0x456}, {0xA7, 0x457}, {0xAD, 0x491},
      {0xB4, 0x404}, {0xB6, 0x406}, {0xB7, 0x407}, {0xBD, 0x490},
      {0xAE, 0x45E}, {0xBE, 0x40E}};
  return letters;
}

// A weight of the model: (0, weight) for the default order's weights and
// the letters placed among them, (1, code point) past them, (2, byte) for
// a byte of no UTF-8 character.
using ModelAlphabetWeight = std::pair<int, double>;

class ModelOrder {
 public:
  ModelOrder(const ModelAlphabet& alphabet, bool utf8)
      : alphabet_(alphabet), utf8_(utf8) {
    SC_init();
    koi8_ = Koi8UpperHalfByIconv();
    for (const std::string& letter : alphabet.letters) {
      const uint32_t cp = ModelCodePoint(letter);
      letter_weight_[cp] = Default(cp).second;
    }
    for (const ModelPlaced& p : alphabet.placed)
      letter_weight_[ModelCodePoint(p.letter)] =
          letter_weight_.at(ModelCodePoint(p.next_to)) + 0.001 * p.side;
    for (const auto& [letter, as] : alphabet.same)
      letter_weight_[ModelCodePoint(letter)] =
          Default(ModelCodePoint(as)).second;
  }

  // Whether the list of letters comes out in its own order.
  bool ListInOrder() const {
    double last = -1;
    for (const std::string& letter : alphabet_.letters) {
      const double w = letter_weight_.at(ModelCodePoint(letter));
      if (w <= last) return false;
      last = w;
    }
    return true;
  }

  // Each line's key as the model weighs it, beside its number.
  std::vector<std::pair<std::vector<ModelAlphabetWeight>, size_t>> Keys(
      const std::vector<std::string>& lines) const {
    std::vector<std::pair<std::vector<ModelAlphabetWeight>, size_t>> keyed;
    for (size_t n = 0; n < lines.size(); ++n) {
      std::vector<ModelAlphabetWeight> key;
      const std::string& line = lines[n];
      for (size_t i = 0; i < line.size() && key.size() < kMaxKeyLength;) {
        if (line[i] == '=' || line[i] == '[') break;
        uint32_t cp = 0;
        int length = 1;
        bool character = true;
        ModelAlphabetWeight weight;
        if (utf8_) {
          length = ModelDecode(line, i, &cp);
          if (length == 0) {
            length = 1;
            character = false;
            weight = {2, static_cast<unsigned char>(line[i])};
          }
        } else {
          const auto byte = static_cast<unsigned char>(line[i]);
          auto letter = ModelKoi8uLetters().find(byte);
          if (letter != ModelKoi8uLetters().end() && Lists(letter->second)) {
            cp = letter->second;
          } else {
            character = false;
            cp = byte < 0x80 ? byte : 0;
            weight = {0, SC[byte]};
            if (byte >= 0x80 && koi8_.count(KoiCodePoint(byte)))
              cp = KoiCodePoint(byte);
          }
        }
        i += length;
        if (alphabet_.skips_apostrophes &&
            (cp == 0x27 || cp == 0x2019 || cp == 0x2BC))
          continue;
        auto placed = letter_weight_.find(ModelSmall(cp));
        if (cp != 0 && placed != letter_weight_.end())
          weight = {0, placed->second};
        else if (character)
          weight = Default(cp);
        key.push_back(weight);
      }
      while (!key.empty() && key.back() == ModelAlphabetWeight{0, 0})
        key.pop_back();
      keyed.push_back({key, n});
    }
    return keyed;
  }

 private:
  bool Lists(uint32_t cp) const {
    const uint32_t small = ModelSmall(cp);
    for (const std::string& letter : alphabet_.letters)
      if (ModelCodePoint(letter) == small) return true;
    return false;
  }

  uint32_t KoiCodePoint(unsigned char byte) const {
    for (const auto& [cp, b] : koi8_)
      if (b == byte) return cp;
    return 0;
  }

  // The default order's weight of a character.
  ModelAlphabetWeight Default(uint32_t cp) const {
    if (cp < 0x80) return {0, SC[cp]};
    auto in_koi8 = koi8_.find(cp);
    if (in_koi8 != koi8_.end()) return {0, SC[in_koi8->second]};
    return {1, static_cast<double>(cp)};
  }

  ModelAlphabet alphabet_;
  bool utf8_;
  std::map<uint32_t, unsigned char> koi8_;
  std::map<uint32_t, double> letter_weight_;
};

#endif  // KEYSORT_TESTS_SUPPORT_MODEL_ALPHABET_H_
