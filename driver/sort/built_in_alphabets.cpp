// The built-in alphabets, each one's rules in the 8-bit mode and in UTF-8.
#include <cstring>

#include "sort/alphabet.h"

namespace keysort {
namespace {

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

}  // namespace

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
