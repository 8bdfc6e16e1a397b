#!/usr/bin/env bash
# Every option keysort --help lists has its entry in the manual and in each
# of the three completions, so an option added to the tool alone fails here.
#
#   options_agree.sh KEYSORT SOURCE_DIR
set -euo pipefail
keysort=$(realpath "$1") source_dir=$(realpath "$2")
manual=$source_dir/man/keysort.1.in completions=$source_dir/completions
# The options as --help writes them at a line's start: "--name", "-o FILE,
# --output=FILE", "-m, --merge".
options=$("$keysort" --help | grep -oE '^  -[-a-z0-9, =A-Z]*' | grep -oE -- '--?[a-z][a-z0-9-]*' | sort -u)
[ -n "$options" ] || { echo "FAILED: --help lists no option"; exit 1; }
missing=()
for option in $options; do
  escaped=${option//-/\\\\-}
  grep -qE "^\.(B|BR|RB|TP|IP)?.*${escaped}\b" "$manual" || missing+=("$option: the manual")
  grep -qE -- "(^|[ \"|])${option}(=| |\"|\)|$)" "$completions/keysort.bash" ||
    missing+=("$option: bash")
  grep -qE -- "(['{,)])${option}([=+\[,}])" "$completions/_keysort" || missing+=("$option: zsh")
  case $option in
    --*) grep -qE -- "-l ${option#--}( |$)" "$completions/keysort.fish" ;;
    *) grep -qE -- "-s ${option#-}( |$)" "$completions/keysort.fish" ;;
  esac || missing+=("$option: fish")
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'FAILED: not listed: %s\n' "${missing[@]}"
  exit 1
fi
echo "the manual and the completions list every option of --help: $(echo $options)"
