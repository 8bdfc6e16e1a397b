# bash completion for keysort: its options, the values of --check=,
# --format=, --encoding=, --alphabet= and the folders of --temporary-directory=, files
# otherwise. A value option's value completes after "=" and after a space.
_keysort_values() {  # the option, the word being typed
  case $1 in
    --check) mapfile -t COMPREPLY < <(compgen -W "all quiet" -- "$2") ;;
    --format) mapfile -t COMPREPLY < <(compgen -W "text github" -- "$2") ;;
    --encoding) mapfile -t COMPREPLY < <(compgen -W "strict note" -- "$2") ;;
    --alphabet)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -W "ru ru-yo uk be" -- "$2"; compgen -f -- "$2") ;;
    --temporary-directory)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$2") ;;
    --output | -o)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$2") ;;
    *) COMPREPLY=() ;;
  esac
}

_keysort() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local options="--check --check= --diff --format= --in-place --utf8 --unique --encoding= --alphabet=
    --keys --parallel= --memory= --temporary-directory= -o --output= -m
    --merge --help --version --"
  # Readline splits "--check=all" at "=": the option stands before it.
  if [[ $cur == = ]]; then
    _keysort_values "$prev" ""
    return
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    _keysort_values "${COMP_WORDS[COMP_CWORD - 2]}" "$cur"
    return
  fi
  case $prev in
    # --check's value is optional: the next word is a path.
    -o | --output | --alphabet | --format | --encoding | --temporary-directory)
      _keysort_values "$prev" "$cur"
      return ;;
    --parallel | --memory)
      COMPREPLY=()
      return ;;
  esac
  if [[ $cur == -* ]]; then
    # shellcheck disable=SC2086
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    # An option whose value follows its "=" takes no space after it.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
      compopt -o nospace 2>/dev/null
    fi
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _keysort keysort
