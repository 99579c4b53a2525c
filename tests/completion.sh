#!/usr/bin/env bash
# The bash completion of pavessa-report: options, movements, alias names from
# the alias file, and output files by suffix. Usage: completion.sh COMPLETION_FILE
set -uo pipefail  # completion functions run without -e, as in a shell
source "$1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir pasta
touch relatorio.pdf vendas.csv planilha.XLSX notas.txt
printf '[TAVORIN]\ndriver=sqlite\n\n[Filial2]\ndriver=odbc\n' > aliases.ini
export PAVESSA_ALIASES="$work/aliases.ini"

failures=0
expect() { # expect "WORDS BEFORE THE CURSOR" "CURRENT WORD" "EXPECTED REPLIES, sorted, space separated"
  local before=$1 current=$2 expected=$3
  read -r -a COMP_WORDS <<<"pavessa-report $before"
  COMP_WORDS+=("$current")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _pavessa_report
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: pavessa-report $before '$current': got '$got', expected '$expected'"
    failures=$((failures + 1))
  else
    echo "ok: pavessa-report $before '$current' -> $got"
  fi
}

expect "" "--c" "--check"
expect "" "--" "--alias --check --efd --from --help --movement --no-cache --output --quiet --review --to --version"
expect "" "--r" "--review"
expect "--movement" "" "compras vendas"
expect "--movement" "v" "vendas"
expect "--check --alias" "" "Filial2 TAVORIN"
expect "--alias" "T" "TAVORIN"
expect "--output" "" "pasta planilha.XLSX relatorio.pdf vendas.csv"
expect "--output" "re" "relatorio.pdf"
expect "--efd" "" "notas.txt pasta"
expect "--from" "" ""
exit $((failures > 0))
