#!/usr/bin/env bash
# Loads a host database written by pavessa-make-demo-db (SQLite) into a
# PostgreSQL database, with the column types docs/host-database.md gives.
#
#   tools/demo_to_postgresql.sh DEMO.db CONNINFO
#
# CONNINFO is libpq's (e.g. "host=/tmp/pg dbname=tavorin user=pavessa");
# the password, if any, comes from ~/.pgpass or PGPASSFILE as usual. The
# host tables are dropped and created again. Needs sqlite3 and psql.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "uso: $0 DEMO.db CONNINFO" >&2
  exit 2
fi
db=$1
conninfo=$2
[ -f "$db" ] || { echo "$0: $db não existe" >&2; exit 1; }
# The host tables, as the demo database holds them.
mapfile -t tables < <(sqlite3 -batch "$db" "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid")

pg() { psql -X -q -v ON_ERROR_STOP=1 "$conninfo" "$@"; }

schema=$(sqlite3 -batch "$db" .schema)
# Tables first, indexes after the rows are in: loading is quicker that way.
# APRDTRIB gains a serial key numbering rows in the demo's own order, which
# is what decides a product's first tax row on a server.
create_tables=$(printf '%s\n' "$schema" | awk '/^CREATE TABLE sqlite_/ {skip=1} /^CREATE TABLE/ && !/sqlite_/ {skip=0; on=1}
  /^CREATE INDEX/ {on=0} on && !skip' |
  sed -E 's/\bREAL\b/DOUBLE PRECISION/g; s/^CREATE TABLE APRDTRIB \(/CREATE TABLE APRDTRIB (\n    ID SERIAL PRIMARY KEY,/')
create_indexes=$(printf '%s\n' "$schema" | grep '^CREATE INDEX' || true)

pg -c "SET client_min_messages = warning; DROP TABLE IF EXISTS $(IFS=,; echo "${tables[*]}")"
printf '%s\n' "$create_tables" | pg

for t in "${tables[@]}"; do
  columns=$(sqlite3 -batch "$db" "SELECT group_concat(name, ',') FROM pragma_table_info('$t')")
  # Text format: tab-separated, \N for null; the demo's texts hold no tabs or backslashes.
  sqlite3 -batch -noheader -separator $'\t' -nullvalue '\N' "$db" "SELECT $columns FROM $t ORDER BY rowid" |
    pg -c "\\copy $t($columns) FROM pstdin"
done
printf '%s\n' "$create_indexes" | pg
pg -c "ANALYZE $(IFS=,; echo "${tables[*]}")"
