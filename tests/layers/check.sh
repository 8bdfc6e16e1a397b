#!/usr/bin/env bash
# .ci/layers on this tree, and on copies of it with a breach planted: an
# include that points up a layer, one the order may not take from the
# system, and a header that leads libkeysort to mylib through another.
#
#   check.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
fail() { echo "FAILED: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source_dir/.ci/layers" "$source_dir" > "$work/out" ||
  fail "the tree itself: $(cat "$work/out")"

plant() {  # NAME FILE LINE EXPECTED: the line added to FILE must be found
  local copy=$work/$1
  mkdir -p "$copy"
  cp -r "$source_dir/driver" "$source_dir/util" "$source_dir/libkeysort" "$copy/"
  printf '%s\n' "$3" >> "$copy/$2"
  if python3 "$source_dir/.ci/layers" "$copy" > "$work/out"; then
    fail "$1: the planted breach passed"
  fi
  grep -qF -- "$4" "$work/out" || fail "$1: not named: $(cat "$work/out")"
}
plant up driver/order/text.h '#include "crew/plan.h"' \
  "driver/order/text.h includes crew/plan.h"
plant system driver/order/cut.h '#include <cstdio>' \
  "driver/order/cut.h includes <cstdio>"
plant through driver/order/collation.h '#include "io/messages.h"' \
  "libkeysort/keysort.cpp reaches io/messages.h"
plant mylib driver/sort/alphabet.h '#include "mylib.h"' \
  "libkeysort/keysort.cpp reaches mylib.h (through sort/alphabet.h > mylib.h)"
echo "the layers check finds every planted breach"
