#!/usr/bin/env bash
# keysort's shell completions: bash's as its completion function answers
# each case (the word being typed split at "=" as readline splits it), and
# zsh's and fish's, where those shells are installed, as they load them.
#
#   check.sh SOURCE_DIR
set -euo pipefail
completions=$(realpath "$1")/completions
fail() { echo "FAILED: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir folder
touch file.txt rules.alphabet

# In bash: COMP_WORDS as readline gives them, and the replies expected.
bash --norc --noprofile -c '
  source "$1/keysort.bash"
  complete -p keysort | grep -q -- "-F _keysort keysort" || { echo "FAILED: complete -p"; exit 1; }
  check() {  # expected replies, then the words
    local expected=$1; shift
    COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMPREPLY=()
    _keysort
    local got=
    [ ${#COMPREPLY[@]} -eq 0 ] || got=$(printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " ")
    [ "$got" = "$expected" ] || { echo "FAILED: ${*@Q}: got [$got], expected [$expected]"; exit 1; }
  }
  check "--check --check= " keysort --che
  check "all quiet " keysort --check = ""
  check "quiet " keysort --check = q
  check "--diff " keysort --di
  check "github text " keysort --format = ""
  check "strict " keysort --encoding = s
  check "note strict " keysort --encoding ""
  check "uk " keysort --alphabet = u
  check "ru ru-yo rules.alphabet " keysort --alphabet = r
  check "folder " keysort --temporary-directory = ""
  check "file.txt folder rules.alphabet " keysort -o ""
  check "file.txt " keysort --output = fi
  check "" keysort -o --che
  check "--merge " keysort --mer
  check "file.txt folder rules.alphabet " keysort --utf8 ""
  check "" keysort --parallel = ""
' _ "$completions" || exit 1

if command -v zsh >/dev/null; then
  zsh -n "$completions/_keysort" || fail "zsh cannot read _keysort"
  # Loaded by compinit from a folder on fpath, as a vendor completion is.
  zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -D -u
    [[ ${_comps[keysort]} == _keysort ]]' _ "$completions" ||
    fail "zsh does not take _keysort for keysort"
fi
if command -v fish >/dev/null; then
  fish -n "$completions/keysort.fish" || fail "fish cannot read keysort.fish"
  got=$(fish --no-config -c "source $completions/keysort.fish; complete -C 'keysort --format='")
  [ "$(echo "$got" | cut -f1 | tr "\n" " ")" = "--format=github --format=text " ] ||
    fail "fish: --format= gave [$got]"
  got=$(fish --no-config -c "source $completions/keysort.fish; complete -C 'keysort --check='")
  [ "$(echo "$got" | cut -f1 | tr "\n" " ")" = "--check=all --check=quiet " ] ||
    fail "fish: --check= gave [$got]"
  got=$(fish --no-config -c "source $completions/keysort.fish; complete -C 'keysort --mer'")
  echo "$got" | grep -q -- "^--merge" || fail "fish: --mer gave [$got]"
fi
echo "completions answer as they should"
