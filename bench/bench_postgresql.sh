#!/usr/bin/env bash
# The report on a PostgreSQL host database against its floor, in one run:
# psql executing the sales statement with its output discarded, then
# pavessa-report writing the same period to CSV. Prints both and the ratio.
#
#   bench/bench_postgresql.sh [BUILD_DIR] [SALES_ITEMS]    (defaults: build, 2000000)
#
# The statement is the program's own (bench_report_data --statement), so the
# build must include the benchmarks.
#
# Starts a private server in a temporary folder (as the postgres user when
# run as root), loads the demo database into it and stops it at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
items=${2:-2000000}
runs=${RUNS:-3}

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/initdb" ] || { echo "PostgreSQL server programs not found" >&2; exit 1; }
work=$(mktemp -d /tmp/pavessa-bench-pg-XXXXXX)
as_server() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
[ "$(id -u)" -eq 0 ] && chown postgres: "$work"
cleanup() {
  as_server "$bin/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

as_server "$bin/initdb" -D "$work/data" -U postgres -E UTF8 --locale=C --no-sync --auth-local=trust >/dev/null
as_server "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -o \
  "-c listen_addresses='' -c unix_socket_directories='$work' -p 5432 -c fsync=off -c shared_buffers=256MB -c work_mem=64MB" \
  start >/dev/null
conninfo="host=$work port=5432 user=postgres dbname=postgres"

echo "demo: $items sales items"
"$build/tools/pavessa-make-demo-db" --sales-items "$items" "$work/demo.db"
load_start=$(date +%s.%N)
"$root/tools/demo_to_postgresql.sh" "$work/demo.db" "$conninfo"
printf 'loaded into PostgreSQL in %.1f s\n' "$(awk "BEGIN { print $(date +%s.%N) - $load_start }")"

# The whole demo period (the generator's default).
from=2024-12-01
to=2026-11-30
# The program's own statement, the period written in for psql.
template=$("$build/bench/bench_report_data" --statement sales)
statement() { printf '%s\n' "$template" | sed "s/:data1/'$1'/; s/:data2/'$2'/"; }
sales=$(statement "$from" "$to")
rows=$(psql -X -q -t -A "$conninfo" -c "SELECT count(*) FROM ($sales) s")
echo "source rows: $rows"

cat > "$work/aliases.ini" <<INI
[TAVORIN]
driver=postgresql
host=$work
port=5432
database=postgres
user=postgres
INI

best() { sort -n | head -1; }
seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null; awk "BEGIN { print $(date +%s.%N) - $s }"; }
floor=$(for _ in $(seq $runs); do seconds psql -X -q -A -t "$conninfo" -o /dev/null -c "$sales"; done | best)
report=$(for _ in $(seq $runs); do
  seconds env PAVESSA_ALIASES="$work/aliases.ini" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 \
    "$build/app/pavessa-report" --quiet --movement vendas --from "$from" --to "$to" --output "$work/r.csv"
done | best)
printf 'psql, output discarded (floor): %.2f s\n' "$floor"
printf 'pavessa-report --output CSV:    %.2f s\n' "$report"
printf 'ratio: %.2f (target <= 1.5)\n' "$(awk "BEGIN { print $report / $floor }")"

# Would cutting the period help here as it does on a SQLite file? The same
# statement for the two halves of the period, run side by side on two
# connections, against it once for the whole period (timed just above).
first_half=$(statement 2024-12-01 2025-11-30)
second_half=$(statement 2025-12-01 2026-11-30)
side_by_side() {
  psql -X -q -A -t "$conninfo" -o /dev/null -c "$first_half" &
  psql -X -q -A -t "$conninfo" -o /dev/null -c "$second_half" &
  wait
}
halves=$(for _ in $(seq $runs); do seconds side_by_side; done | best)
workers=$(psql -X -q -t -A "$conninfo" -c "SHOW max_parallel_workers_per_gather")
printf 'two halves side by side (psql):  %.2f s, %.2f of the whole (server plans up to %s workers per query)\n' \
  "$halves" "$(awk "BEGIN { print $halves / $floor }")" "$workers"
plan=$(psql -X -q -t -A "$conninfo" -c "EXPLAIN $sales" | grep -E 'Gather|Workers Planned' | sed 's/^ *//; s/^-> *//; s/  (cost.*//' | tr '\n' ';')
printf 'parallel workers in the whole statement'"'"'s plan: %s\n' "${plan:-none}"
