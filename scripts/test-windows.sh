#!/usr/bin/env bash
# Tests the Windows build (scripts/build-windows.sh) under Wine, in a private
# Wine prefix: the test suite through ctest; the demo report written by
# pavessa-report.exe compared with the Linux build's (CSV byte for byte, the
# spreadsheet cell for cell, the PDF word for word); then the installer run
# silently and the installed program run. Needs the Linux build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
B=$ROOT/build-windows
VERSION=$(sed -n 's/^project(Pavessa VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
export WINEPREFIX=${WINEPREFIX:-$B/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
winpath() { echo "Z:${1//\//\\}"; }
log() { echo "[$(date +%T)] $*"; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  log "new Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# ---------------------------------------------------------------- ctest
log "tests under Wine"
(cd "$B" && ctest --output-on-failure --timeout 900 -j"${JOBS:-2}")

# ---------------------------------------------------------------- demo, both builds
OUT=$B/demo-compare
rm -rf "$OUT"; mkdir -p "$OUT"/{linux,windows}
build/tools/pavessa-make-demo-db "$OUT/host.db" >/dev/null
printf '[TAVORIN]\ndriver=sqlite\ndatabase=host.db\n' > "$OUT/aliases.ini"
run_report() { # run_report PROGRAM... -- OUTPUT
  local out=${*: -1}
  "${@:1:$#-1}" --movement vendas --from 01/01/2026 --to 30/11/2026 --quiet --output "$out"
}
for f in csv pdf xlsx; do
  PAVESSA_ALIASES="$OUT/aliases.ini" QT_QPA_PLATFORM=offscreen run_report build/app/pavessa-report "$OUT/linux/relatorio.$f"
  PAVESSA_ALIASES="$(winpath "$OUT/aliases.ini")" run_report wine "$B/deploy/pavessa-report.exe" \
      "$(winpath "$OUT/windows/relatorio.$f")"
done
python3 scripts/compare-reports.py "$OUT/linux" "$OUT/windows"

# ---------------------------------------------------------------- installer
log "installer, silently, for the current user"
SETUP=$B/dist/pavessa-$VERSION-setup.exe
wine "$SETUP" /S /CurrentUser
wineserver -w
INSTALLED=$(find "$WINEPREFIX/drive_c" -name pavessa-report.exe -path '*Pavessa*' | head -1)
[ -n "$INSTALLED" ] || { echo "the installer put no pavessa-report.exe anywhere" >&2; exit 1; }
log "installed: $INSTALLED"
ls "$(dirname "$INSTALLED")"/desinstalar.exe >/dev/null
find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Pavessa.lnk' | grep -q . \
  || { echo "no Start-menu entry" >&2; exit 1; }
version=$(wine "$INSTALLED" --version | tr -d '\r')
echo "$version"
[[ $version == *"$VERSION"* ]] || { echo "installed --version says '$version'" >&2; exit 1; }
PAVESSA_ALIASES="$(winpath "$OUT/aliases.ini")" run_report wine "$INSTALLED" "$(winpath "$OUT/installed.csv")"
cmp "$OUT/linux/relatorio.csv" "$OUT/installed.csv"
log "the installed program wrote the same CSV as the Linux build"
wine "$(dirname "$INSTALLED")/desinstalar.exe" /S /CurrentUser
wineserver -w
sleep 2
[ ! -e "$INSTALLED" ] || { echo "the uninstaller left $INSTALLED" >&2; exit 1; }
log "uninstalled"
