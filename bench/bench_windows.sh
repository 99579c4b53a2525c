#!/usr/bin/env bash
# The Windows build under Wine against the Linux build, in one run, taking
# turns: the sales statement stepped with SQLite's C API (the floor: what Wine
# costs on its own) and the whole report run (statement, tax lookup, fold),
# on a demo database of ITEMS sales items (default 2,000,000).
#
#   bash bench/bench_windows.sh [ITEMS] [TURNS]
#
# Needs build/ (Linux, benchmarks on) and build-windows/ (scripts/build-windows.sh).
# The Windows build is slower by no more than Wine's own cost when
# run(wine)/run(linux) is no more than floor(wine)/floor(linux).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
ITEMS=${1:-2000000} TURNS=${2:-5}
B=$ROOT/build-windows
WORK=${PAVESSA_BENCH_WORK:-${TMPDIR:-/tmp}/pavessa-bench-windows}
export WINEPREFIX=${WINEPREFIX:-$B/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="Z:${B//\//\\}\\runtime\\bin" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
winpath() { echo "Z:${1//\//\\}"; }

mkdir -p "$WORK"
quietly() { "$@" > "$WORK/build.log" 2>&1 || { cat "$WORK/build.log" >&2; exit 1; }; }
quietly cmake --build build --target bench_report_data
quietly cmake -S . -B "$B" -DPAVESSA_BENCHMARKS=ON
quietly cmake --build "$B" --target bench_report_data
[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }

mkdir -p "$WORK"
DB=$WORK/host-$ITEMS.db
[ -f "$DB" ] || build/tools/pavessa-make-demo-db --sales-items "$ITEMS" "$DB" >/dev/null
printf '[TAVORIN]\ndriver=sqlite\ndatabase=%s\n' "$(basename "$DB")" > "$WORK/aliases.ini"

# Numbers with a decimal point whatever the regional settings the runs had.
linux() { build/bench/bench_report_data "$@" | tr ',' '.'; }
windows() { wine "$B/bench/bench_report_data.exe" "$@" | tr -d '\r'; }
# seconds of the best turn: "rows seconds peak_kb cpu ..." per line
best() { LC_ALL=C sort -g -k2 | head -1 | awk '{print $2, $3}'; }

: > "$WORK/linux-floor"; : > "$WORK/wine-floor"; : > "$WORK/linux-run"; : > "$WORK/wine-run"
linux --measure-floor "$DB" >/dev/null; windows --measure-floor "$(winpath "$DB")" >/dev/null  # warm the cache
for ((i = 1; i <= TURNS; ++i)); do
  linux --measure-floor "$DB" >> "$WORK/linux-floor"
  windows --measure-floor "$(winpath "$DB")" >> "$WORK/wine-floor"
  linux --measure-run "$WORK/aliases.ini" 2>/dev/null >> "$WORK/linux-run"
  windows --measure-run "$(winpath "$WORK/aliases.ini")" 2>/dev/null >> "$WORK/wine-run"
done
read -r lf lfm < <(best < "$WORK/linux-floor"); read -r wf wfm < <(best < "$WORK/wine-floor")
read -r lr lrm < <(best < "$WORK/linux-run"); read -r wr wrm < <(best < "$WORK/wine-run")
export LC_ALL=C
echo "$ITEMS sales items, best of $TURNS turns (wall seconds; peak MiB)"
printf '  floor  linux %7.2f s  wine %7.2f s  wine/linux %.2f\n' "$lf" "$wf" "$(awk "BEGIN{print $wf / $lf}")"
printf '  run    linux %7.2f s  wine %7.2f s  wine/linux %.2f   (peak %d / %d MiB)\n' "$lr" "$wr" \
  "$(awk "BEGIN{print $wr / $lr}")" "$((lrm / 1024))" "$((wrm / 1024))"
