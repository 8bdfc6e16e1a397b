// Writes a deterministic, dictionary-like KOI8-R headword file.
//
//   gen_headwords LINES dict|spread|words|shared|uk|uk-plain OUT
//
// "dict": Latin and Cyrillic headwords of 3-25 letters with realistic letter
// frequencies and some capitals, about 3 % multi-word keys of 90-140 bytes,
// then "=" or " [transcription]" and a body of 20-80 bytes; about 10 % of
// lines end in CR LF. "spread": the same lines, but headwords of 10-20
// letters drawn evenly from their alphabet, so few share a prefix, and about
// 2.4 % keys of 100-140 bytes. "words": short headwords alone, one per line.
// "shared": a dictionary's entries by families, shuffled: each stem of 4-14
// letters gives homonyms of itself ("bank=1", "bank=2") and forms with
// suffixes ("banker", "banking"), so that about half of the lines share
// their first 8 key bytes with a neighbour in the sorted order. "uk": the
// dictionary's lines with Ukrainian headwords in KOI8-U, every letter of
// the alphabet among them, 3 % of them with an apostrophe; "uk-plain": the
// same with no apostrophe anywhere.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Letter {
  unsigned char small;
  int weight;  // relative frequency
};

// English letters by frequency.
const std::vector<Letter> kLatin = {
    {'e', 127}, {'t', 91}, {'a', 82}, {'o', 75}, {'i', 70}, {'n', 67},
    {'s', 63},  {'h', 61}, {'r', 60}, {'d', 43}, {'l', 40}, {'c', 28},
    {'u', 28},  {'m', 24}, {'w', 24}, {'f', 22}, {'g', 20}, {'y', 20},
    {'p', 19},  {'b', 15}, {'v', 10}, {'k', 8},  {'j', 2},  {'x', 2},
    {'q', 1},   {'z', 1}};

// Russian letters by frequency, as KOI8-R small letters (capital = +32).
const std::vector<Letter> kCyrillic = {
    {0xCF, 110}, {0xC5, 85}, {0xC1, 80}, {0xC9, 74}, {0xCE, 67}, {0xD4, 63},
    {0xD3, 55},  {0xD2, 47}, {0xD7, 45}, {0xCC, 44}, {0xCB, 35}, {0xCD, 32},
    {0xC4, 30},  {0xD0, 28}, {0xD5, 26}, {0xD1, 20}, {0xD9, 19}, {0xD8, 17},
    {0xC7, 17},  {0xDA, 16}, {0xC2, 16}, {0xDE, 14}, {0xCA, 12}, {0xC8, 10},
    {0xD6, 9},   {0xDB, 7},  {0xC0, 6},  {0xC3, 5},  {0xDD, 4},  {0xDC, 3},
    {0xC6, 3},   {0xDF, 1}};

// Ukrainian letters by frequency, as KOI8-U small letters: Russian's but
// ё ъ ы э, and і ї є ґ at the bytes KOI8-U gives them.
const std::vector<Letter> kUkrainian = {
    {0xCF, 94}, {0xC1, 72}, {0xCE, 65}, {0xC9, 61}, {0xD7, 54}, {0xA6, 52},
    {0xD2, 48}, {0xD4, 44}, {0xC5, 42}, {0xD3, 40}, {0xCB, 35}, {0xCC, 35},
    {0xD5, 33}, {0xC4, 33}, {0xCD, 31}, {0xD0, 28}, {0xD1, 21}, {0xDA, 21},
    {0xD8, 18}, {0xC7, 16}, {0xC2, 16}, {0xDE, 13}, {0xC8, 12}, {0xCA, 11},
    {0xC3, 10}, {0xA7, 8},  {0xA4, 8},  {0xD6, 8},  {0xDB, 8},  {0xC0, 8},
    {0xDD, 5},  {0xC6, 3},  {0xAD, 1}};

class Alphabet {
 public:
  explicit Alphabet(const std::vector<Letter>& letters) : letters_(letters) {
    std::vector<int> weights;
    for (const Letter& l : letters) weights.push_back(l.weight);
    pick_ = std::discrete_distribution<int>(weights.begin(), weights.end());
  }
  unsigned char Small(std::mt19937_64& rng) {
    return letters_[pick_(rng)].small;
  }

 private:
  std::vector<Letter> letters_;
  std::discrete_distribution<int> pick_;
};

bool Chance(std::mt19937_64& rng, double p) {
  return std::uniform_real_distribution<double>(0, 1)(rng) < p;
}

int Between(std::mt19937_64& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

// A word of `length` letters, its first a capital now and then. Latin
// capitals are 32 below their small letters, KOI8-R ones 32 above, and
// KOI8-U's own letters 16 above.
std::string Word(std::mt19937_64& rng, Alphabet& alphabet, bool latin,
                 int length) {
  std::string word;
  for (int i = 0; i < length; ++i)
    word += static_cast<char>(alphabet.Small(rng));
  if (Chance(rng, 0.08)) {
    const auto small = static_cast<unsigned char>(word[0]);
    word[0] = static_cast<char>(latin                           ? small - 32
                                : small >= 0xA0 && small < 0xC0 ? small + 16
                                                                : small + 32);
  }
  return word;
}

enum class Shape {
  kDict,
  kSpread,
  kWords,
  kShared,
  kUkrainian,
  kUkrainianPlain
};

// Letters drawn evenly: the first few bytes of a key tell it apart.
Alphabet Even(const std::vector<Letter>& letters) {
  std::vector<Letter> even = letters;
  for (Letter& l : even) l.weight = 1;
  return Alphabet(even);
}

std::string Headword(std::mt19937_64& rng, Alphabet& latin, Alphabet& cyrillic,
                     Shape shape) {
  bool is_latin = Chance(rng, 0.5);
  Alphabet& alphabet = is_latin ? latin : cyrillic;
  if (shape == Shape::kWords)
    return Word(rng, alphabet, is_latin, Between(rng, 3, 12));
  bool spread = shape == Shape::kSpread;
  if (!Chance(rng, spread ? 0.024 : 0.03))
    return spread ? Word(rng, alphabet, is_latin, Between(rng, 10, 20))
                  : Word(rng, alphabet, is_latin, Between(rng, 3, 25));
  // A long multi-word headword, so that keys reach their 100-byte cut.
  std::string key;
  int target = Between(rng, spread ? 100 : 90, 140);
  while (static_cast<int>(key.size()) < target) {
    if (!key.empty()) key += ' ';
    key += Word(rng, alphabet, is_latin, Between(rng, 2, 12));
  }
  return key.substr(0, target);
}

std::string Body(std::mt19937_64& rng, Alphabet& latin) {
  std::string body;
  int length = Between(rng, 20, 80);
  while (static_cast<int>(body.size()) < length)
    body += Chance(rng, 0.15) ? ' ' : static_cast<char>(latin.Small(rng));
  return body;
}

// A headword and its body: "=" or " [transcription] " before the text, or
// "=N " for the N-th of its homonyms.
std::string Entry(std::mt19937_64& rng, Alphabet& latin,
                  const std::string& headword, int homonym = 0) {
  std::string line = headword;
  if (homonym > 0)
    line += "=" + std::to_string(homonym) + " ";
  else
    line += Chance(rng, 0.5)
                ? "="
                : " [" + Word(rng, latin, true, Between(rng, 3, 10)) + "] ";
  return line + Body(rng, latin);
}

// One family of entries: a stem, its homonyms and its derived forms.
void Family(std::mt19937_64& rng, Alphabet& latin, Alphabet& cyrillic,
            std::vector<std::string>* lines) {
  const bool is_latin = Chance(rng, 0.5);
  Alphabet& alphabet = is_latin ? latin : cyrillic;
  const std::string stem = Word(rng, alphabet, is_latin, Between(rng, 4, 14));
  const int homonyms = Chance(rng, 0.15) ? Between(rng, 2, 3) : 1;
  for (int h = 1; h <= homonyms; ++h)
    lines->push_back(Entry(rng, latin, stem, homonyms > 1 ? h : 0));
  for (int forms = Chance(rng, 0.3) ? Between(rng, 1, 4) : 0; forms > 0;
       --forms) {
    std::string form = stem + Word(rng, alphabet, true, Between(rng, 1, 5));
    form[0] = stem[0];  // a derived form keeps the stem's capital or not
    lines->push_back(Entry(rng, latin, form));
  }
}

// `count` lines of families of entries, in an order of their own.
void SharedLines(std::mt19937_64& rng, long count, FILE* out) {
  Alphabet latin(kLatin), cyrillic(kCyrillic);
  std::vector<std::string> lines;
  while (static_cast<long>(lines.size()) < count)
    Family(rng, latin, cyrillic, &lines);
  lines.resize(count);
  std::shuffle(lines.begin(), lines.end(), rng);
  for (std::string& line : lines) {
    line += Chance(rng, 0.1) ? "\r\n" : "\n";
    fwrite(line.data(), 1, line.size(), out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* names[] = {"dict", "spread", "words", "shared", "uk", "uk-plain"};
  const int shapes = sizeof names / sizeof *names;
  int shape_index = 0;
  while (argc == 4 && shape_index < shapes &&
         strcmp(argv[2], names[shape_index]) != 0)
    ++shape_index;
  if (argc != 4 || shape_index == shapes) {
    fprintf(stderr,
            "usage: gen_headwords LINES "
            "dict|spread|words|shared|uk|uk-plain OUT\n");
    return 2;
  }
  long lines = atol(argv[1]);
  Shape shape = static_cast<Shape>(shape_index);
  bool words = shape == Shape::kWords;
  FILE* out = fopen(argv[3], "wb");
  if (!out) {
    perror(argv[3]);
    return 2;
  }
  std::mt19937_64 rng(20261222);
  if (shape == Shape::kShared) {
    SharedLines(rng, lines, out);
    if (fclose(out) != 0) {
      perror(argv[3]);
      return 2;
    }
    return 0;
  }
  const bool ukrainian =
      shape == Shape::kUkrainian || shape == Shape::kUkrainianPlain;
  Alphabet latin(kLatin), cyrillic(ukrainian ? kUkrainian : kCyrillic);
  Alphabet even_latin = Even(kLatin), even_cyrillic = Even(kCyrillic);
  bool spread = shape == Shape::kSpread;
  for (long i = 0; i < lines; ++i) {
    std::string line = Headword(rng, spread ? even_latin : latin,
                                spread ? even_cyrillic : cyrillic,
                                ukrainian ? Shape::kDict : shape);
    // An apostrophe inside a Ukrainian headword, as in м'ята.
    if (shape == Shape::kUkrainian && line.size() > 2 && Chance(rng, 0.03))
      line.insert(Between(rng, 1, static_cast<int>(line.size()) - 1), "'");
    if (!words) {
      line += Chance(rng, 0.5)
                  ? "="
                  : " [" + Word(rng, latin, true, Between(rng, 3, 10)) + "] ";
      line += Body(rng, latin);
    }
    line += Chance(rng, 0.1) ? "\r\n" : "\n";
    fwrite(line.data(), 1, line.size(), out);
  }
  if (fclose(out) != 0) {
    perror(argv[3]);
    return 2;
  }
  return 0;
}
