#!/usr/bin/env bash
# Cross-builds Pavessa for 64-bit Windows on Debian: pavessa.exe,
# pavessa-report.exe and the tests into build-windows/, a ready-to-run folder
# (build-windows/deploy), the installer pavessa-VERSION-setup.exe and a
# portable zip beside it (build-windows/dist).
#
# Qt for Windows comes from PAVESSA_QT_MINGW when set (an unpacked
# qt6-mingw folder); otherwise it is built once, from Debian's source, into
# ~/.cache/pavessa-qt-mingw (more than an hour on two cores). The libraries
# are built from Debian's source packages into ~/.cache/pavessa-windows.
#
#   bash scripts/build-windows.sh            # build, deploy, installer, zip
#   bash scripts/build-windows.sh test       # ... then the tests under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export W=${PAVESSA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pavessa-windows}
export DEPS=$W/deps JOBS=${JOBS:-2} TOOLCHAIN=$ROOT/cmake/mingw-toolchain.cmake
B=$ROOT/build-windows
log() { echo "[$(date +%T)] $*"; }

# ------------------------------------------------------------ Debian packages
PKGS=(mingw-w64 wine64 wine nsis cmake ninja-build dpkg-dev tcl xz-utils zip unzip poppler-utils
      qt6-base-dev qt6-base-dev-tools qt6-translations-l10n fonts-liberation2 pkg-config)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# ------------------------------------------------------------ Qt for Windows
QT=${PAVESSA_QT_MINGW:-}
if [ -z "$QT" ]; then
  QT=${XDG_CACHE_HOME:-$HOME/.cache}/pavessa-qt-mingw/qt6-mingw
  log "no PAVESSA_QT_MINGW: building Qt into $QT (once; see scripts/build-qt6-mingw.sh)"
  W=${XDG_CACHE_HOME:-$HOME/.cache}/pavessa-qt-mingw PREFIX=$QT bash scripts/build-qt6-mingw.sh
fi
[ -f "$QT/lib/cmake/Qt6/Qt6Config.cmake" ] || { echo "no Qt for Windows in $QT" >&2; exit 1; }

# ------------------------------------------------------------ libraries
bash scripts/windows-deps.sh

# ------------------------------------------------------------ the programs
export PKG_CONFIG_LIBDIR=$DEPS/lib/pkgconfig:$DEPS/share/pkgconfig PKG_CONFIG_SYSROOT_DIR=
log "configuring $B"
cmake -S . -B "$B" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DQT_MINGW_PREFIX="$QT" -DMINGW_EXTRA_ROOTS="$DEPS" \
  -DCMAKE_BUILD_TYPE=Release -DPAVESSA_BENCHMARKS=OFF \
  -DPAVESSA_WARNINGS_AS_ERRORS="${PAVESSA_WARNINGS_AS_ERRORS:-OFF}" \
  -DPAVESSA_WINDOWS_QT="$QT" -DPAVESSA_WINDOWS_DEPS="$DEPS" \
  >/dev/null
log "building"
nice -n 10 cmake --build "$B" --parallel "$JOBS"

# ------------------------------------------------------------ ready-to-run folder
# The programs with everything beside them, as Windows finds DLLs and Qt
# finds plugins; qt.conf points Qt at translations/ and fonts/ (its font folder is
# <Libraries>/fonts).
DEP=$B/deploy
RT=$B/runtime
rm -rf "$DEP"; mkdir -p "$DEP"
cp "$B"/app/pavessa.exe "$B"/app/pavessa-report.exe "$DEP"/
cp "$RT"/bin/*.dll "$DEP"/ && rm -f "$DEP"/Qt6Test.dll
mkdir -p "$DEP"/platforms "$DEP"/sqldrivers
cp "$RT"/plugins/platforms/{qwindows,qoffscreen}.dll "$DEP"/platforms/
cp "$RT"/plugins/sqldrivers/{qsqlite,qsqlodbc}.dll "$DEP"/sqldrivers/
cp -r "$RT"/plugins/styles "$RT"/plugins/imageformats "$RT"/translations "$RT"/fonts "$DEP"/
printf '[Paths]\nPrefix=.\nLibraries=.\nPlugins=.\nTranslations=translations\n' > "$DEP"/qt.conf
cp docs/aliases.ini.example "$DEP"/aliases.ini.example
cp LICENSE "$DEP"/LICENSE.txt
# Debian's mingw runtime DLLs carry debug info (libstdc++-6.dll: 22.6 MiB, 1.9 stripped).
find "$DEP" \( -name '*.dll' -o -name '*.exe' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

# ------------------------------------------------------------ installer and zip
VERSION=$(sed -n 's/^project(Pavessa VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DIST=$B/dist
mkdir -p "$DIST"
log "installer"
makensis -V2 -DVERSION="$VERSION" -DDEPLOY="$DEP" -DOUTFILE="$DIST/pavessa-$VERSION-setup.exe" \
  -DICON="$ROOT/packaging/windows/pavessa.ico" \
  packaging/windows/pavessa.nsi
rm -f "$DIST/pavessa-$VERSION-windows-x64.zip"
(cd "$B" && rm -rf "pavessa-$VERSION" && cp -r deploy "pavessa-$VERSION" \
  && zip -qr9 "$DIST/pavessa-$VERSION-windows-x64.zip" "pavessa-$VERSION" && rm -rf "pavessa-$VERSION")
ls -la "$DIST"

if [ "${1:-}" = test ]; then
  bash scripts/test-windows.sh
fi
