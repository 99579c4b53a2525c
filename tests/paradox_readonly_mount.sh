#!/usr/bin/env bash
# The report from a folder of Paradox tables on a read-only mount: the same
# CSV as from the writable folder, and the folder unchanged. Needs root and
# mount namespaces (unshare); skipped (77) without them.
set -euo pipefail
make_demo_db=$1 report=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_demo_db" --format paradox --sales-items 3000 "$work/tables" >/dev/null
printf '[TAVORIN]\ndriver=paradox\ndirectory=%s\n' "$work/tables" > "$work/aliases.ini"
export PAVESSA_ALIASES="$work/aliases.ini" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
run() { "$report" --movement vendas --from 01/01/2025 --to 30/11/2026 --quiet --output "$1"; }
run "$work/writable.csv"
(cd "$work/tables" && ls -lA --time-style=full-iso && stat -c %y . && sha256sum ./*) > "$work/before.txt"
[ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null || { echo "no mount namespaces here: skipped"; exit 77; }
export -f run
export report work
unshare -m bash -c 'set -e
  mount --bind "$work/tables" "$work/tables"
  mount -o remount,bind,ro "$work/tables"
  if touch "$work/tables/probe" 2>/dev/null; then echo "the mount is writable"; exit 1; fi
  run "$work/readonly.csv"'
cmp "$work/writable.csv" "$work/readonly.csv"
(cd "$work/tables" && ls -lA --time-style=full-iso && stat -c %y . && sha256sum ./*) | diff "$work/before.txt" -
echo "read-only mount: same report, folder unchanged"
