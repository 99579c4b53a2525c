#!/usr/bin/env bash
# The report from a folder of Paradox tables on a read-only mount, and by a
# user who may only read the folder: the same CSV as from the writable
# folder, and the folder unchanged. Needs root (to be another user) and mount
# namespaces (unshare); skipped (77) without them.
set -euo pipefail
make_demo_db=$1 report=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_demo_db" --format paradox --sales-items 3000 "$work/tables" >/dev/null
printf '[TAVORIN]\ndriver=paradox\ndirectory=%s\n' "$work/tables" > "$work/aliases.ini"
export PAVESSA_ALIASES="$work/aliases.ini" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
run() { "$report" --movement vendas --from 01/01/2025 --to 30/11/2026 --quiet --output "$1"; }
run "$work/writable.csv"
[ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null || { echo "no mount namespaces here: skipped"; exit 77; }
# A user who may read the folder and nothing more (nobody, no groups).
chmod 755 "$work" && chmod -R a-w,a+rX "$work/tables"
mkdir -m 777 "$work/out"
(cd "$work/tables" && ls -lA --time-style=full-iso && stat -c %y . && sha256sum ./*) > "$work/before.txt"
setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent TMPDIR=/tmp \
  "$report" --movement vendas --from 01/01/2025 --to 30/11/2026 --quiet --output "$work/out/reader.csv"
cmp "$work/writable.csv" "$work/out/reader.csv"
(cd "$work/tables" && ls -lA --time-style=full-iso && stat -c %y . && sha256sum ./*) | diff "$work/before.txt" -
export -f run
export report work
unshare -m bash -c 'set -e
  mount --bind "$work/tables" "$work/tables"
  mount -o remount,bind,ro "$work/tables"
  if touch "$work/tables/probe" 2>/dev/null; then echo "the mount is writable"; exit 1; fi
  run "$work/readonly.csv"'
cmp "$work/writable.csv" "$work/readonly.csv"
(cd "$work/tables" && ls -lA --time-style=full-iso && stat -c %y . && sha256sum ./*) | diff "$work/before.txt" -
chmod -R u+w "$work/tables"
echo "read-only mount and read-only user: same report, folder unchanged"
