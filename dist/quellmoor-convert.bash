# bash completion for quellmoor-convert                                  -*- shell-script -*-
#
# The options and the values they accept are read from the program's own --help, so the
# completion never falls behind the program. An option line there looks like
#   "  -d, --dither METHOD   none | floyd-steinberg | jarvis | stucki  (default: ...)"
# and a value list is the run of words joined by " | " that starts its description or one of
# the description's following lines.
# FILE and DIR values complete file and folder names; INPUTs complete any file name, since
# pictures are told apart by their content, not their names.

# Prints one line per option: "<long> <short or -> <VALUE or -> [value ...]".
_quellmoor_convert_table() {
  "$1" --help 2>/dev/null | awk '
    function flush() { if (long != "") print long, short, value values; long = "" }
    # The first "a | b | c" run that starts the text of an option, on its line or the next.
    function take_values(text) {
      if (value == "-" || values != "") return
      sub(/^ +/, "", text)
      if (match(text, /^[[:alnum:]._:+-]+( \| [[:alnum:]._:+-]+)+/)) {
        n = split(substr(text, 1, RLENGTH), words, / \| /)
        for (i = 1; i <= n; i++) values = values " " words[i]
      }
    }
    /^ +(-[[:alnum:]], +)?--[[:alnum:]][[:alnum:]-]*/ {
      flush()
      line = $0
      sub(/^ +/, "", line)
      short = "-"
      if (line ~ /^-[[:alnum:]], /) { short = substr(line, 1, 2); line = substr(line, 5) }
      sub(/^ +/, "", line)
      split(line, head, /[ =]/)
      long = head[1]
      line = substr(line, length(long) + 1)
      value = "-"
      values = ""
      if (match(line, /^[ =][A-Z][A-Z0-9_]*/)) {
        value = substr(line, 2, RLENGTH - 1)
        line = substr(line, RLENGTH + 1)
      }
      take_values(line)
      next
    }
    long != "" && /^          / { take_values($0); next }
    { flush() }
    END { flush() }'
}

_quellmoor_convert() {
  local cur prev program
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  program=${COMP_WORDS[0]}
  COMPREPLY=()

  # "--dither=ja": bash splits at "=" (it is in COMP_WORDBREAKS) or leaves it in one word.
  if [[ $cur == "=" && $prev == --* ]]; then
    cur=""
  elif [[ $prev == "=" ]] && ((COMP_CWORD >= 2)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
  fi

  local table long short value rest options=() want="" choices=""
  table=$(_quellmoor_convert_table "$program")
  while read -r long short value rest; do
    [[ -n $long ]] || continue
    options+=("$long")
    if [[ $value != - && ( $prev == "$long" || ($short != - && $prev == "$short") ) ]]; then
      want=$value
      choices=$rest
    fi
  done <<<"$table"

  if [[ -n $want ]]; then
    if [[ -n $choices ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
    elif [[ $want == DIR ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    elif [[ $want == FILE ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
  fi

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
    return 0
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _quellmoor_convert quellmoor-convert
