#!/usr/bin/env bash
# Runs the recipes as README and examples/recipes.md print them, each in a
# scratch folder with a word list and a sorted dictionary, the built keysort
# on PATH: each must succeed, and each that sorts the word list must give
# what keysort's own sort in place gives.
#
#   recipes.sh KEYSORT SOURCE_DIR
set -euo pipefail
keysort=$(realpath "$1") source_dir=$(realpath "$2")
fail() { echo "FAILED: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/recipes"
ln -s "$keysort" "$work/bin/keysort"
export PATH=$work/bin:$PATH

# Every recipe apart, as its page prints it.
{ "$source_dir/.ci/readme" recipe "$source_dir/README.md"
  echo "#--"
  "$source_dir/.ci/readme" recipe "$source_dir/examples/recipes.md"
} | awk -v dir="$work/recipes" '/^#--$/ { n++; next } { print > (dir "/" n ".sh") }'
"$source_dir/.ci/readme" recipe-python "$source_dir/examples/recipes.md" > "$work/recipes/python.py"

# Words with ties, capitals, KOI8-R letters, TABs, 0 bytes and keys that
# agree in their first 100 bytes; and a dictionary in order.
python3 - "$work/words" <<'PY'
import random, sys
random.seed(7)
pieces = [b"a", b"B", b"c", b"z", b"_", b" ", b"\xc1", b"\xe1", b"\xd1", b"=1",
          b"\t", b"\0", b"[x]"]
lines = []
for i in range(20000):
    line = b"".join(random.choice(pieces) for _ in range(random.randint(0, 8)))
    if i % 50 == 0:
        line = b"k" * 100 + line
    lines.append(line + b"\n")
open(sys.argv[1], "wb").write(b"".join(lines))
PY
cd "$work"
cp words expected
keysort --in-place expected
mkdir dict
printf 'a=1\nb=2\n' > dict/ab.txt
printf '_x\nY=1\n' > dict/xy.txt

for recipe in recipes/*.sh recipes/python.py; do
  rm -f words.sorted words.db
  case $recipe in
    *.py)
      # The recipe's lines, as its last statement leaves them, each with its
      # line feed, are the sort's.
      { cat "$recipe"
        echo 'assert b"".join(l + b"\n" for l in lines) == open("expected", "rb").read()'
      } > run.py
      python3 run.py || fail "the Python recipe: $(cat "$recipe")" ;;
    *)
      bash -e "$recipe" || fail "the recipe: $(cat "$recipe")"
      if [ -e words.sorted ] && ! cmp -s words.sorted expected; then
        fail "the recipe did not give keysort's order: $(cat "$recipe")"
      fi ;;
  esac
done
echo "the recipes ran as printed and gave keysort's order"
