#!/usr/bin/env bash
# Runs the plain pre-commit script, examples/pre-commit, which README shows
# as it stands, in a scratch git repository of its own, with the built
# keysort on PATH: it judges what is staged, not the working copy.
#
#   plain_hook.sh KEYSORT SOURCE_DIR
set -euo pipefail
keysort=$(realpath "$1") source_dir=$(realpath "$2")
hook=$source_dir/examples/pre-commit
fail() { echo "FAILED: $*"; exit 1; }
python3 - "$hook" "$source_dir/README.md" <<'PY' ||
import sys
sys.exit(0 if open(sys.argv[1]).read() in open(sys.argv[2]).read() else 1)
PY
  fail "README does not show examples/pre-commit as it stands"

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
echo "the plain pre-commit script judged what is staged"
