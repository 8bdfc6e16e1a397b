# bash completion for keysort: its options, the values of --check=,
# --format=, --alphabet= and the folders of --temporary-directory=, files
# otherwise.
_keysort() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local options="--check --check= --diff --format= --in-place --utf8 --unique --alphabet=
    --keys --parallel= --memory= --temporary-directory= -o --output= -m
    --merge --help --version --"
  # Readline splits "--check=all" at "=": the option stands before it.
  local option=
  if [[ $cur == = ]]; then
    option=$prev cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  if [[ -n $option ]]; then
    case $option in
      --check) mapfile -t COMPREPLY < <(compgen -W "all quiet" -- "$cur") ;;
      --format) mapfile -t COMPREPLY < <(compgen -W "text github" -- "$cur") ;;
      --alphabet)
        mapfile -t COMPREPLY < <(compgen -W "ru ru-yo uk be" -- "$cur"; compgen -f -- "$cur") ;;
      --temporary-directory) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
      --output) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
      *) COMPREPLY=() ;;
    esac
    return
  fi
  if [[ $prev == -o ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  elif [[ $cur == -* ]]; then
    # shellcheck disable=SC2086
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    # An option whose value follows its "=" takes no space after it.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
      compopt -o nospace 2>/dev/null
    fi
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -o filenames -F _keysort keysort
