#!/usr/bin/env bash
# Runs the real pre-commit with keysort's hook definitions, in a scratch git
# repository of its own, with the built keysort on PATH.
#
#   check.sh KEYSORT SOURCE_DIR
#
# Skipped (status 77) where pre-commit is not installed, unless CI is set.
set -euo pipefail
keysort=$(realpath "$1") source_dir=$(realpath "$2")
if ! command -v pre-commit >/dev/null; then
  if [ -n "${CI:-}" ]; then
    echo "pre-commit is not installed, and CI must run this test"
    exit 1
  fi
  echo "skipped: pre-commit is not installed (apt-get install pre-commit)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PRE_COMMIT_HOME=$work/cache HOME=$work/home GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME" "$work/bin"
ln -s "$keysort" "$work/bin/keysort"
export PATH=$work/bin:$PATH
git config --global user.name "keysort tests"
git config --global user.email "tests@keysort.invalid"
git config --global init.defaultBranch main

# The hook repository: a scratch git copy of this one, its hook definitions
# as the tree holds them, at a rev.
hooks=$work/hooks
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  git clone -q --no-local "$source_dir" "$hooks"
else
  git init -q "$hooks"
fi
cp "$source_dir/.pre-commit-hooks.yaml" "$hooks/"
git -C "$hooks" add .pre-commit-hooks.yaml
git -C "$hooks" diff --cached --quiet || git -C "$hooks" commit -qm "hooks"
rev=$(git -C "$hooks" rev-parse HEAD)

repo=$work/repo
git init -q "$repo"
cd "$repo"
configure() {  # ARGS for both hooks, as a YAML list
  cat > .pre-commit-config.yaml <<YAML
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: keysort
        files: \.txt$
        args: $1
      - id: keysort-check
        files: \.txt$
        args: $1
YAML
}
fail() { echo "FAILED: $*"; exit 1; }
hook() { pre-commit run "$1" --files "${@:2}" > "$work/out" 2>&1; }
stamp() { stat -c '%i %Y %y' "$1"; }

configure "[]"
printf 'beta=2\nalpha=1\n' > dict.txt
printf 'b\na\n' > bad.txt
printf 'a\r\nb\r\n' > crlf.txt
git add .

# The sorting hook fails where it changed a file, and leaves it sorted.
if hook keysort dict.txt; then fail "the sorting hook passed an unsorted file"; fi
grep -q "files were modified by this hook" "$work/out" ||
  fail "the sorting hook did not say it changed the file: $(cat "$work/out")"
[ "$(cat dict.txt)" = "$(printf 'alpha=1\nbeta=2')" ] || fail "dict.txt not sorted"
# Run again, it passes and leaves the file alone.
before=$(stamp dict.txt)
sleep 1
hook keysort dict.txt || fail "the sorting hook failed on a sorted file: $(cat "$work/out")"
[ "$(stamp dict.txt)" = "$before" ] || fail "a sorted file was replaced"

# The check hook names the first line out of order, and passes a sorted file.
if hook keysort-check bad.txt; then fail "the check hook passed an unsorted file"; fi
grep -q "keysort: bad.txt:2: disorder: a" "$work/out" ||
  fail "the check hook did not name the line: $(cat "$work/out")"
hook keysort-check dict.txt || fail "the check hook failed a sorted file"

# A sorted CR LF file passes both, untouched.
before=$(stamp crlf.txt)
hook keysort crlf.txt || fail "the sorting hook failed a sorted CR LF file"
hook keysort-check crlf.txt || fail "the check hook failed a sorted CR LF file"
[ "$(stamp crlf.txt)" = "$before" ] || fail "a sorted CR LF file was replaced"
[ "$(od -An -c crlf.txt | tr -d ' \n')" = 'a\r\nb\r\n' ] || fail "crlf.txt changed"

# --utf8 through args: by letters, the yeru comes before the hard sign,
# though its UTF-8 bytes come after.
configure "[--utf8]"
printf '\xd1\x8a\n\xd1\x8b\n' > utf8.txt
git add .
if hook keysort utf8.txt; then fail "the sorting hook passed an unsorted UTF-8 file"; fi
[ "$(od -An -tx1 utf8.txt | tr -d ' \n')" = "d18b0ad18a0a" ] ||
  fail "utf8.txt not sorted by letters: $(od -An -tx1 utf8.txt)"
hook keysort-check utf8.txt || fail "the check hook with --utf8 failed a sorted file"
# A KOI8-U file under --utf8: both hooks fail, the file as it was.
configure "[--utf8, --alphabet=uk]"
printf '\xc7=1\n\xc1=2\n' > koi8u.txt
git add .
before=$(stamp koi8u.txt)
for id in keysort keysort-check; do
  if hook "$id" koi8u.txt; then fail "$id passed a file in the wrong encoding"; fi
  grep -q "keysort: wrong encoding: koi8u.txt: not UTF-8" "$work/out" ||
    fail "$id did not say the encoding: $(cat "$work/out")"
done
[ "$(stamp koi8u.txt)" = "$before" ] || fail "a file in the wrong encoding was rewritten"
git rm -q --cached koi8u.txt && rm koi8u.txt
# The recipes' configuration as printed, but for the URL and the rev.
awk '/^```yaml$/ { block = ""; inside = 1; next }
     /^```$/ && inside { if (block ~ /URL-OF-THIS-REPOSITORY/) printf "%s", block; inside = 0; next }
     inside { block = block $0 "\n" }' "$source_dir/examples/recipes.md" |
  sed -e "s|URL-OF-THIS-REPOSITORY|$hooks|" -e "s|\bREV\b|$rev|" > .pre-commit-config.yaml
grep -q "rev: $rev" .pre-commit-config.yaml || fail "the recipes' YAML was not found: $(cat .pre-commit-config.yaml)"
mkdir -p dict
printf '\xd1\x8a\n\xd1\x8b\n' > dict/ru.txt
git add .
if hook keysort dict/ru.txt; then fail "the recipes' hook passed an unsorted file"; fi
[ "$(od -An -tx1 dict/ru.txt | tr -d ' \n')" = "d18b0ad18a0a" ] ||
  fail "the recipes' hook did not sort dict/ru.txt: $(cat "$work/out")"

# A configuration that forgets files: matches nothing, so the hook sorts
# no file, its own configuration least of all.
cat > .pre-commit-config.yaml <<YAML
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: keysort
YAML
before=$(cat .pre-commit-config.yaml)
git add .
pre-commit run keysort --all-files > "$work/out" 2>&1 ||
  fail "a hook without files: failed: $(cat "$work/out")"
grep -q "Skipped" "$work/out" || fail "a hook without files: ran: $(cat "$work/out")"
[ "$(cat .pre-commit-config.yaml)" = "$before" ] || fail "the configuration was sorted"
echo "pre-commit ran keysort's hooks as a user's configuration names them"
