#!/usr/bin/env bash
# Runs the plain pre-commit script, examples/pre-commit, in a scratch git
# repository of its own, with the built keysort on PATH: it judges what is
# staged, not the working copy.
#
#   plain_hook.sh KEYSORT SOURCE_DIR
set -euo pipefail
keysort=$(realpath "$1") source_dir=$(realpath "$2")
hook=$source_dir/examples/pre-commit
fail() { echo "FAILED: $*"; exit 1; }
grep -q '(pre-commit)' "$source_dir/examples/recipes.md" ||
  fail "examples/recipes.md does not point to the script"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME" "$work/bin"
ln -s "$keysort" "$work/bin/keysort"
export PATH=$work/bin:$PATH
git config --global user.name "keysort tests"
git config --global user.email "tests@keysort.invalid"
git config --global init.defaultBranch main
git init -q "$work/repo"
cd "$work/repo"
mkdir dict
printf 'apple=1\nbanana=2\ncherry=3\ndate=4\nfig=5\n' > dict/en-ru.txt
git add .
git commit -qm "a sorted dictionary"
cp "$hook" .git/hooks/pre-commit
chmod +x .git/hooks/pre-commit
commit() { git commit -qm "$1" > "$work/out" 2>&1; }

# A change that keeps the file in order passes.
echo 'grape=6' >> dict/en-ru.txt
git add dict/en-ru.txt
commit "in order" || fail "a sorted change was refused: $(cat "$work/out")"

# A line appended out of order: the file is sorted, and the commit stops
# until it is added.
echo 'aardvark=x' >> dict/en-ru.txt
git add dict/en-ru.txt
if commit "appended"; then fail "an unsorted append was committed"; fi
grep -q "keysort sorted dict/en-ru.txt" "$work/out" ||
  fail "the script did not say it sorted the file: $(cat "$work/out")"
[ "$(head -n 1 dict/en-ru.txt)" = "aardvark=x" ] || fail "the file was not sorted"
git add dict/en-ru.txt
commit "sorted" || fail "the sorted file was refused: $(cat "$work/out")"

# Staged out of order with more edits not staged: refused, and the working
# copy left alone, so that nothing unsorted is committed.
echo 'abacus=x' >> dict/en-ru.txt
git add dict/en-ru.txt
sed -i '5s/$/ (edited)/' dict/en-ru.txt
before=$(cat dict/en-ru.txt)
if commit "partly staged"; then fail "a partly staged unsorted file was committed"; fi
grep -q "dict/en-ru.txt is out of order as staged" "$work/out" ||
  fail "the script did not say why: $(cat "$work/out")"
[ "$(cat dict/en-ru.txt)" = "$before" ] || fail "the working copy was changed"
git show HEAD:dict/en-ru.txt | keysort --check - || fail "HEAD is out of order"

# A file the pattern does not name is not looked at.
git checkout -q -- dict/en-ru.txt
git reset -q
printf 'b\na\n' > notes.txt
git add notes.txt
commit "notes" || fail "a file outside the pattern was judged: $(cat "$work/out")"
# Names git would quote, or read as a glob: each judged as staged, whatever
# its bytes; a rename is judged under its new name.
git reset -q --hard
for name in $'\xd1\x81\xd0\xbb\xd0\xbe\xd0\xb2\xd0\xb0\xd1\x80\xd1\x8c.txt' \
    $'two\nlines.txt' 'a space.txt' '[x].txt'; do
  # A file the name would match as a glob, with changes not staged.
  if [ "$name" = '[x].txt' ]; then
    printf 'a=1\n' > dict/x.txt
    git add dict/x.txt && git commit -qm x
    echo 'b=2' >> dict/x.txt
  fi
  printf 'b=2\na=1\n' > "dict/$name"
  git add -- ":(literal)dict/$name"
  if commit "named $name"; then fail "an unsorted '$name' was committed"; fi
  grep -q "keysort sorted dict/" "$work/out" ||
    fail "the script did not sort '$name': $(cat "$work/out")"
  [ "$(head -n 1 "dict/$name")" = "a=1" ] || fail "'$name' was not sorted"
  git add -- ":(literal)dict/$name"
  commit "sorted $name" || fail "a sorted '$name' was refused: $(cat "$work/out")"
done
git mv dict/en-ru.txt dict/moved.txt
printf 'aaa=0\n' >> dict/moved.txt
git add dict/moved.txt
if commit "renamed"; then fail "an unsorted rename was committed"; fi
grep -q "keysort sorted dict/moved.txt" "$work/out" ||
  fail "the script did not judge the rename: $(cat "$work/out")"
git add dict/moved.txt
commit "renamed, sorted" || fail "a sorted rename was refused: $(cat "$work/out")"

# A failure of keysort's own stops the commit with its message, never passes
# it as in order.
printf 'b=2\n' >> dict/moved.txt
git add dict/moved.txt
rm -f "$work/bin/keysort"
cat > "$work/bin/keysort" <<'EOS'
#!/bin/sh
echo "keysort: cannot read input: standard input: Input/output error" >&2
exit 2
EOS
chmod +x "$work/bin/keysort"
if commit "keysort failed"; then fail "a commit passed although keysort failed"; fi
grep -q "keysort: cannot read input" "$work/out" ||
  fail "keysort's message was not shown: $(cat "$work/out")"
ln -sf "$keysort" "$work/bin/keysort"
git reset -q --hard

# With --utf8, a KOI8-R file stops the commit with keysort's word, as it was.
sed -i 's/^OPTIONS=(--encoding=strict)$/OPTIONS=(--encoding=strict --utf8)/' \
  .git/hooks/pre-commit
grep -q -- "--utf8)" .git/hooks/pre-commit || fail "OPTIONS not found in the hook"
printf '\xd1=1\n\xc1=2\n' > dict/koi8.txt
git add dict/koi8.txt
before=$(od -An -tx1 dict/koi8.txt)
if commit "koi8"; then fail "a KOI8-R file passed a --utf8 hook"; fi
grep -q "keysort: wrong encoding: .*not UTF-8" "$work/out" ||
  fail "the hook did not say the encoding: $(cat "$work/out")"
[ "$(od -An -tx1 dict/koi8.txt)" = "$before" ] || fail "the KOI8-R file was rewritten"
echo "the plain pre-commit script judged what is staged"
