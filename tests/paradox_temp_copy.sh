#!/usr/bin/env bash
# The private copy of a Paradox folder: a run killed with SIGKILL leaves its
# copy only until the next run starts; a TMPDIR that does not exist falls back
# to the system's folder; a full temporary folder fails in Portuguese naming
# it (needs root and mount namespaces for a small tmpfs, else that part is
# skipped).
set -euo pipefail
make_demo_db=$1 report=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_demo_db" --format paradox --sales-items 100000 "$work/tables" >/dev/null
printf '[TAVORIN]\ndriver=paradox\ndirectory=%s\n' "$work/tables" > "$work/aliases.ini"
# The private copy is what is tried here, not the one kept between runs.
export PAVESSA_ALIASES="$work/aliases.ini" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
export PAVESSA_NO_CACHE=1 XDG_CACHE_HOME="$work/cache"
mkdir "$work/tmp"
run() { "$report" --movement vendas --from 01/01/2025 --to 30/11/2026 --quiet --output "$1"; }

# Killed while it copies: the copy stays, and the next run (a check) removes it.
TMPDIR="$work/tmp" "$report" --movement vendas --from 01/01/2025 --to 30/11/2026 --quiet --output "$work/killed.csv" &
pid=$!
for _ in $(seq 1 200); do
  compgen -G "$work/tmp/pavessa-paradox-*/tables.sqlite" >/dev/null && break
  sleep 0.05
done
kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
left=$(compgen -G "$work/tmp/pavessa-paradox-*" || true)
[ -n "$left" ] || { echo "no copy was left to clean up (the run ended too soon)"; exit 1; }
TMPDIR="$work/tmp" "$report" --check >/dev/null
if [ -e "$left" ]; then echo "the killed run's copy $left is still there"; exit 1; fi
! compgen -G "$work/tmp/pavessa-paradox-*" >/dev/null || { echo "copies left behind:"; ls -A "$work/tmp"; exit 1; }

# A TMPDIR that does not exist: the run works, nothing lands at the root.
before=$(ls -A /)
TMPDIR="$work/nao-existe" run "$work/fallback.csv"
[ "$before" = "$(ls -A /)" ] || { echo "something was created at /"; exit 1; }

[ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null || { echo "no mount namespaces here: full disk skipped"; exit 0; }
export -f run
export report work
unshare -m bash -c 'set -e
  mount -t tmpfs -o size=256k tmpfs "$work/tmp"
  if TMPDIR="$work/tmp" run "$work/full.csv" 2>"$work/full.err"; then echo "a full folder was taken as success"; exit 1; fi
  grep -q "Não há espaço na pasta temporária \"$work/tmp\"" "$work/full.err" || { cat "$work/full.err"; exit 1; }'
echo "killed run cleaned up, TMPDIR fallback, full folder named"
