# Bash completion for zotprs: the commands, each command's options as its own help
# lists them ('zotprs help COMMAND'), the choices of the options that have some, and
# file names.
_zotprs() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local tool=${COMP_WORDS[0]} commands
  commands=$("$tool" --help 2>/dev/null | sed -n '/^[Ss]ubcommands:/,/^$/s/^  \([a-z]*\) .*/\1/p')
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands help --help --version -V" -- "$cur")
    return
  fi
  local command=${COMP_WORDS[1]}
  if [ "$command" = help ]; then
    [ "$COMP_CWORD" -eq 2 ] && mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    return
  fi
  local help
  help=$("$tool" help "$command" 2>/dev/null) || return
  # An option's choices, as the help shows them: --format FORMAT:{text,json}.
  local choices
  choices=$(printf '%s\n' "$help" | sed -n "s/^ *$prev [A-Z]*:{\([^}]*\)}.*/\1/p" | tr , ' ')
  if [ -n "$choices" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u)" -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _zotprs zotprs
