// The command line's rules, its mistakes, and the help that states them.
#include "command_line/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line/mistakes.h"
#include "command_line/option_values.h"
#include "command_line/sort_habits.h"
#include "crew/limits.h"
#include "crew/workers.h"
#include "io/messages.h"
#include "mylib.h"
#include "order/text.h"
#include "order/text_ranges.h"
#include "sort/alphabet.h"
#include "sort/budget.h"

namespace keysort {

namespace {

// The help's lines before the options, and after them.
const char kHelpHead[] =
    "Usage: keysort [OPTION]... [--] PATH [PATH]...\n"
    "Sort the lines of the headword file PATH by their keys into PATH.sort.\n"
    "With PATH -, read standard input and write standard output.\n"
    "\n";
const char kHelpTail[] =
    "A value may follow its option after = or as the next argument\n"
    "(--memory 512M); --check's only after =.\n"
    "\n"
    "A key is the start of a line up to \"=\" or \"[\", at most %d bytes "
    "(%d\n"
    "characters with --utf8), compared byte by byte by weight: Latin capitals\n"
    "weigh as small letters, \"_\" as byte 0x01, and KOI8-R Cyrillic in the\n"
    "order\n"
    "  а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ь ы ъ э ю я\n"
    "with capitals as small letters. Bytes 0x80-0x9E and 0xA0 tie with those\n"
    "letters, 0x9F sorts between ю and я, and ё, Ё and every other byte weigh\n"
    "their own value. A 0 byte weighs as the end of the key, below every "
    "other\n"
    "byte. Lines with equal keys keep their order; carriage returns are\n"
    "dropped. Every line feed ends a line, so a final one gives PATH.sort an\n"
    "empty line; -o, --check and --in-place read it as ending the last line.\n"
    "With --utf8 a character weighs as its KOI8-R form, others after them by\n"
    "code point, invalid bytes last; a leading byte-order mark stays first.\n"
    "\n"
    "Only the first PATH is sorted into PATH.sort; -o, --check and --in-place\n"
    "take every PATH. Options may stand anywhere up to --: write ./-x or -- -x "
    "for\n"
    "a file named -x. Without any argument, keysort prints a short note.\n"
    "\n"
    "Exit status: 0 when sorted or in order, 1 when --check finds a line out\n"
    "of order or --diff writes a diff, 2 when anything failed.\n"
    "The manual, keysort(1), has the weight of every byte and what is left\n"
    "where.\n";

bool Is(const char* argument, const char* option) {
  return strcmp(argument, option) == 0;
}

// The command line as read so far: the options, the first --help or
// --version, and the first value refused, kept until every argument is
// read (an unknown option comes first, then --help or --version).
struct Reading {
  Options options;
  Options::Action answer = Options::Action::kRun;
  Options refused;
};

void Refuse(Reading& reading, Options::Mistake mistake,
            const char* culprit = nullptr) {
  if (reading.refused.mistake == Options::Mistake::kNone)
    reading.refused = Mistaken(reading.options, mistake, culprit);
}

// How an option takes its value: not at all; after "=" or as the next
// argument; or only after "=", so that the next argument stays a path.
enum class Takes { kNothing, kValue, kValueAfterEquals };

struct OptionRow;
// What an option sets from its value: what follows "=", the rest of a short
// form, or null. `argument` is the option as given, its value joined in
// when it came apart.
using Apply = void (*)(Reading& reading, const OptionRow& row,
                       const char* argument, const char* value);

// Each option once: its names, how it takes a value, what it sets and its
// lines of --help (the limits filled in by HelpText, in the order they come).
struct OptionRow {
  const char* name;
  const char* short_form;  // "-o", or null
  Takes takes;
  Apply apply;
  bool Options::*flag;  // what a flag sets, for SetFlag
  const char* help;
};

void SetFlag(Reading& reading, const OptionRow& row, const char*, const char*) {
  reading.options.*row.flag = true;
}

void Answer(Reading& reading, const OptionRow& row, const char*, const char*) {
  if (reading.answer == Options::Action::kRun)
    reading.answer = Is(row.name, "--help") ? Options::Action::kHelp
                                            : Options::Action::kVersion;
}

void SetCheck(Reading& reading, const OptionRow&, const char*,
              const char* value) {
  Options::Check& check = reading.options.check;
  check = !value               ? Options::Check::kFirst
          : Is(value, "all")   ? Options::Check::kAll
          : Is(value, "quiet") ? Options::Check::kQuiet
                               : Options::Check::kNone;
  if (check == Options::Check::kNone)
    Refuse(reading, Options::Mistake::kBadCheckMode, value);
}

void SetFormat(Reading& reading, const OptionRow& row, const char*,
               const char* value) {
  if (value && Is(value, "text"))
    reading.options.format = Options::Format::kText;
  else if (value && Is(value, "github"))
    reading.options.format = Options::Format::kGithub;
  else if (value && *value)
    Refuse(reading, Options::Mistake::kBadFormat, value);
  else
    Refuse(reading, Options::Mistake::kMissingValue, row.name);
}

void SetEncoding(Reading& reading, const OptionRow&, const char*,
                 const char* value) {
  if (value && (Is(value, "strict") || Is(value, "note")))
    reading.options.strict_encoding = Is(value, "strict");
  else
    Refuse(reading, Options::Mistake::kBadEncodingRule, value ? value : "");
}

void SetAlphabet(Reading& reading, const OptionRow&, const char*,
                 const char* value) {
  reading.options.alphabet = value ? value : "";
}

// -o FILE, -oFILE or --output=FILE: an empty value is none.
void SetOutput(Reading& reading, const OptionRow& row, const char* argument,
               const char* value) {
  if (!value || *value == 0)
    Refuse(reading, Options::Mistake::kMissingValue,
           argument[1] == 'o' ? row.short_form : row.name);
  reading.options.output = value;
}

void SetThreads(Reading& reading, const OptionRow&, const char* argument,
                const char* value) {
  reading.options.threads = ThreadCount(value);
  if (reading.options.threads == 0)
    Refuse(reading, Options::Mistake::kBadThreadCount, argument);
}

void SetMemory(Reading& reading, const OptionRow&, const char*,
               const char* value) {
  reading.options.memory = MemorySize(value);
  if (reading.options.memory == 0)
    Refuse(reading, Options::Mistake::kBadMemorySize, value ? value : "");
}

void SetTemporaryFolder(Reading& reading, const OptionRow&, const char*,
                        const char* value) {
  reading.options.temporary_directory = value;
  if (!value || *value == 0)
    Refuse(reading, Options::Mistake::kNoTemporaryFolder);
}

constexpr OptionRow kOptionRows[] = {
    {"--check", nullptr, Takes::kValueAfterEquals, SetCheck, nullptr,
     "  --check       check that each PATH is in order; write nothing\n"
     "  --check=all   name every line out of place and where it belongs\n"
     "  --check=quiet check, and say it only by the exit status\n"},
    {"--diff", nullptr, Takes::kNothing, SetFlag, &Options::diff,
     "  --diff        write a unified diff that sorts each PATH out of order,\n"
     "                for patch -p1 or git apply; with --check, report too\n"},
    {"--format", nullptr, Takes::kValue, SetFormat, nullptr,
     "  --format=F    write --check's findings as text (the default) or as\n"
     "                github workflow commands that annotate the lines\n"},
    {"--in-place", nullptr, Takes::kNothing, SetFlag, &Options::in_place,
     "  --in-place    sort each PATH into itself\n"},
    {"--utf8", nullptr, Takes::kNothing, SetFlag, &Options::utf8,
     "  --utf8        the text is UTF-8: keys are characters, not bytes\n"},
    {"--encoding", nullptr, Takes::kValue, SetEncoding, nullptr,
     "  --encoding=strict\n"
     "                a file in the other mode's encoding fails, untouched,\n"
     "                instead of a note (--encoding=note, the default)\n"},
    {"--unique", nullptr, Takes::kNothing, SetFlag, &Options::unique,
     "  --unique      DROP LINES: keep only the first line of each key; with\n"
     "                --check, a line whose key an earlier line has is a "
     "fault\n"},
    {"--alphabet", nullptr, Takes::kValue, SetAlphabet, nullptr,
     "  --alphabet=A  order the letters of alphabet A: ru (the default),\n"
     "                ru-yo (ё as е, and ъ ы ь), uk, be, or the rules of the\n"
     "                file A (a path with a /); in the 8-bit mode uk and be\n"
     "                read KOI8-U\n"},
    {"--output", "-o", Takes::kValue, SetOutput, nullptr,
     "  -o FILE, --output=FILE\n"
     "                sort every PATH together into FILE (- for standard\n"
     "                output), stably: an earlier PATH's lines first among\n"
     "                equal keys; FILE may be one of them\n"},
    {"--merge", "-m", Takes::kNothing, SetFlag, &Options::merge,
     "  -m, --merge   with -o, merge PATHs each in order already, as read\n"},
    {"--keys", nullptr, Takes::kNothing, SetFlag, &Options::keys,
     "  --keys        write each line of PATH to standard output behind its\n"
     "                key in hex and its number, for sorting as plain bytes\n"
     "                elsewhere (see the manual); any size, as it reads\n"},
    {"--parallel", nullptr, Takes::kValue, SetThreads, nullptr,
     "  --parallel=N  run on up to N threads, 1 to %d, where the work\n"
     "                divides that far: at most %d count, cut, check or sort\n"
     "                (by default the CPUs this process may use, fewer for a\n"
     "                small file)\n"},
    {"--memory", nullptr, Takes::kValue, SetMemory, nullptr,
     "  --memory=SIZE sort within SIZE bytes (K, M, G, or N%% of the\n"
     "                machine's), at least 16M; a larger text sorts in runs\n"
     "                in the temporary folder (by default, past what the\n"
     "                process can have)\n"},
    {"--temporary-directory", nullptr, Takes::kValue, SetTemporaryFolder,
     nullptr,
     "  --temporary-directory=DIR\n"
     "                make the runs in DIR ($TMPDIR or /tmp by default)\n"},
    {"--help", nullptr, Takes::kNothing, Answer, nullptr,
     "  --help        show this help and exit\n"},
    {"--version", nullptr, Takes::kNothing, Answer, nullptr,
     "  --version     show the version and exit\n"},
};

// The row `argument` names, with its value (what follows "=", or the rest
// of a short form) in `*value`; null for an unknown option.
const OptionRow* FindOption(const char* argument, const char** value) {
  *value = nullptr;
  for (const OptionRow& row : kOptionRows) {
    if (row.short_form && strncmp(argument, row.short_form, 2) == 0) {
      if (row.takes == Takes::kNothing && argument[2] != 0) continue;
      if (row.takes != Takes::kNothing) *value = argument + 2;
      return &row;
    }
    const size_t length = strlen(row.name);
    if (strncmp(argument, row.name, length) != 0) continue;
    if (argument[length] == 0) return &row;
    if (argument[length] == '=' && row.takes != Takes::kNothing) {
      *value = argument + length + 1;
      return &row;
    }
  }
  return nullptr;
}

// "OPTION=VALUE" of the options given apart from their values, in one
// block for the whole command line, which `*block` holds for the process: made
// at the first such option, so that a command line without one allocates
// nothing.
class JoinedValues {
 public:
  JoinedValues(int argc, char** argv, char** block)
      : argc_(argc), argv_(argv), block_(block) {}
  // Both fit: each option and its value are two of the arguments counted.
  // Raises what Calloc raises.
  char* Join(const char* option, const char* value) {
    if (!free_) {
      size_t bytes = 1;
      for (int i = 1; i < argc_; ++i) bytes += strlen(argv_[i]) + 1;
      *block_ = free_ = static_cast<char*>(Calloc(static_cast<long>(bytes), 1));
    }
    char* joined = free_;
    const size_t length = strlen(option);
    memcpy(joined, option, length);
    joined[length] = '=';
    strcpy(joined + length + 1, value);
    free_ = joined + length + strlen(value) + 2;
    return joined;
  }

 private:
  int argc_;
  char** argv_;
  char** block_;
  char* free_ = nullptr;
};

// Once every argument is read: --help or --version, else the first value
// refused (the last --alphabet's name among them), else how they combine.
Options Judged(Reading& reading, const char* last_option) {
  Options& options = reading.options;
  if (reading.answer != Options::Action::kRun) {
    options.action = reading.answer;
    return options;
  }
  // A name, unless a "/" says it is a file's path, which is read once every
  // argument is judged.
  if (options.alphabet && !strchr(options.alphabet, '/') &&
      !BuiltInAlphabet(options.alphabet, KeyMode::kBytes))
    Refuse(reading, Options::Mistake::kUnknownAlphabet, options.alphabet);
  if (reading.refused.mistake != Options::Mistake::kNone)
    return reading.refused;
  return Combined(options, last_option);
}

}  // namespace

const char* HelpText() {
  static char text[8192];
  if (text[0] == 0) {
    static char format[sizeof text];
    size_t used = snprintf(format, sizeof format, "%s", kHelpHead);
    for (const OptionRow& row : kOptionRows)
      used += snprintf(format + used, sizeof format - used, "%s", row.help);
    snprintf(format + used, sizeof format - used, "%s", kHelpTail);
    snprintf(text, sizeof text, format, kMaxWorkers, kMaxRanges, kMaxKeyLength,
             kMaxKeyLength);
  }
  return text;
}

// KEYSORT_VERSION must be a string literal, as it is joined to its neighbours by literal
// concatenation.
const char kVersionText[] = "keysort " KEYSORT_VERSION
                            "\n"
                            "Copyright (c) 2026 the keysort authors\n"
                            "License: MIT\n";

Options ParseOptions(int argc, char** argv) {
  Reading reading;
  Options& options = reading.options;
  if (argc < 2) return options;
  const char* last_option = nullptr;
  bool options_ended = false;
  options.paths = argv + 1;
  JoinedValues joined(argc, argv, &options.joined_values);
  for (int i = 1; i < argc; ++i) {
    char* a = argv[i];
    if (options_ended || a[0] != '-' || Is(a, "-")) {
      // Each path moves down over the options before it, in order.
      options.paths[options.path_count++] = a;
      continue;
    }
    last_option = a;
    if (Is(a, "--")) {
      options_ended = true;
      continue;
    }
    const char* value;
    const OptionRow* row = FindOption(a, &value);
    if (!row) return Mistaken(options, Options::Mistake::kUnknownOption, a);
    if (row->takes == Takes::kValue && Is(a, row->name)) {
      // The next argument is the value, whatever it looks like.
      if (i + 1 == argc)
        return Mistaken(options, Options::Mistake::kMissingValue, a);
      try {
        a = joined.Join(a, argv[++i]);
      } catch (char) {
        return Mistaken(options, Options::Mistake::kOutOfMemory);
      }
      value = a + strlen(row->name) + 1;
    } else if (value && *value == 0 && a[1] != '-' && i + 1 < argc) {
      value = argv[++i];  // -o FILE
    }
    row->apply(reading, *row, a, value);
  }
  return Judged(reading, last_option);
}

}  // namespace keysort
