#!/usr/bin/env python3
"""Holds each built-in alphabet against ICU's collation (CLDR's rules) on
Debian's real word lists: a shuffled sample of each list, as headword lines,
sorted by keysort, must have no two consecutive keys out of ICU's primary
order for the alphabet's locale, apostrophes ignored. The default order is
held on the words without the letters it places apart from Russian (ё ъ ы
ь). Skips, with status 77, where ICU or a list is missing, but fails where
CI is set.

    icu_order_test.py KEYSORT
"""
import os
import random
import subprocess
import sys
import tempfile

KEYSORT = sys.argv[1]
SAMPLE = 200000
APOSTROPHES = "'\u2019\u02bc"
RUSSIAN = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
LISTS = {
    "wukrainian": "/usr/share/dict/ukrainian",
    "hunspell-uk": "/usr/share/hunspell/uk_UA.dic",
    "hunspell-be": "/usr/share/hunspell/be_BY.dic",
    "hunspell-ru": "/usr/share/hunspell/ru_RU.dic",
}
# alphabet, ICU locale, word list, letters a word may hold, whether
# apostrophes may stand in it, and the 8-bit encoding to try it in too.
CASES = [
    ("uk", "uk_UA", "wukrainian", "абвгґдеєжзиіїйклмнопрстуфхцчшщьюя", True,
     "koi8-u"),
    ("uk", "uk_UA", "hunspell-uk", "абвгґдеєжзиіїйклмнопрстуфхцчшщьюя", True,
     None),
    ("be", "be_BY", "hunspell-be", "абвгдеёжзійклмнопрстуўфхцчшыьэюя", True,
     None),
    ("ru-yo", "ru_RU", "hunspell-ru", RUSSIAN, False, "koi8-r"),
    (None, "ru_RU", "hunspell-ru", "абвгдежзийклмнопрстуфхцчшщэюя", False,
     "koi8-r"),
]


def skip(reason):
    if os.environ.get("CI"):
        sys.exit("FAILED: " + reason)
    print("skipped: " + reason)
    sys.exit(77)


try:
    import icu
except ImportError:
    skip("no ICU for Python (apt-get install python3-icu)")
for package, path in LISTS.items():
    if not os.path.exists(path):
        skip("no %s (apt-get install %s)" % (path, package))


def words_of(name):
    """A list's words: a word list's lines, or the part before "/" of each
    line of a hunspell dictionary after its first, a count."""
    path = LISTS[name]
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    if path.endswith(".dic"):
        lines = [line.split("/")[0] for line in lines[1:]]
    return [line.strip() for line in lines if line.strip()]


def sample(words, letters, apostrophes):
    allowed = set(letters) | set(letters.upper())
    if apostrophes:
        allowed |= set(APOSTROPHES)
    kept = sorted({w for w in words if set(w) <= allowed and len(w) <= 40
                   and w[0] not in APOSTROPHES})
    random.Random(58).shuffle(kept)
    return kept[:SAMPLE]


def sorted_keys(words, alphabet, encoding):
    """The keys of `words` as headword lines, in keysort's order."""
    lines = ["%s=%d" % (w, i) if i % 2 else "%s [%d]" % (w, i)
             for i, w in enumerate(words)]
    args = [KEYSORT]
    if alphabet:
        args.append("--alphabet=" + alphabet)
    if not encoding:
        args.append("--utf8")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "words.txt")
        with open(path, "wb") as f:
            f.write(("\n".join(lines) + "\n").encode(encoding or "utf-8"))
        subprocess.run(args + [path], check=True)
        with open(path + ".sort", "rb") as f:
            text = f.read().decode(encoding or "utf-8")
    keys = []
    for line in text.split("\n"):
        if line:
            keys.append(line.split("=")[0].split(" [")[0])
    if len(keys) != len(words):
        sys.exit("FAILED: %d lines in, %d out" % (len(words), len(keys)))
    return keys


def out_of_order(keys, locale):
    collator = icu.Collator.createInstance(icu.Locale(locale))
    collator.setStrength(icu.Collator.PRIMARY)
    plain = [k.translate({ord(a): None for a in APOSTROPHES}) for k in keys]
    return [(a, b) for a, b in zip(plain, plain[1:])
            if collator.compare(a, b) > 0]


failed = False
for alphabet, locale, name, letters, apostrophes, eight_bit in CASES:
    words = sample(words_of(name), letters, apostrophes)
    for encoding in [None, eight_bit] if eight_bit else [None]:
        tried = words
        if encoding:
            # The 8-bit text holds only what its encoding can.
            tried = [w for w in words
                     if w.encode(encoding, errors="replace").decode(
                         encoding) == w]
        keys = sorted_keys(tried, alphabet, encoding)
        wrong = out_of_order(keys, locale)
        print("%s, %s, %s: %d words, %d pairs out of ICU's %s order" %
              (alphabet or "the default", encoding or "UTF-8", name,
               len(tried), len(wrong), locale))
        for a, b in wrong[:5]:
            print("  %s before %s" % (a, b))
        failed = failed or bool(wrong) or not tried
sys.exit(1 if failed else 0)
