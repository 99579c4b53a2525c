#!/bin/bash
# Cross-build Qt 6 (qtbase, Debian's 6.4.2 source) for 64-bit Windows with
# mingw-w64 (posix threads) on Debian 12, using only Debian's package archive.
# Result: shared, release Qt (Core, Gui, Widgets, Sql[sqlite,odbc],
# PrintSupport, Test; windows + offscreen platform plugins) in $PREFIX.
#
# Idempotent: exits at once if $PREFIX already holds a Qt install; each
# preparation step is skipped when its output exists.
# Must run as root (apt-get). Compiles run under nice -n 19 with -j${JOBS:-2}.
#
#   bash build-qt6-mingw.sh                          # all steps, into the cache folder
#   JOBS=2 PREFIX=/opt/qt6-mingw bash build-qt6-mingw.sh
#   STOP_AFTER_CONFIGURE=1 bash build-qt6-mingw.sh     # dry run up to configure
set -euo pipefail

W=${W:-${XDG_CACHE_HOME:-$HOME/.cache}/qt6-mingw-build}
PREFIX=${PREFIX:-$W/qt6-mingw}
JOBS=${JOBS:-2}
SRC=$W/src
BUILD=$W/build-qt
LOGS=$W/logs
APTSRC=$W/aptsrc
TOOLCHAIN=$W/mingw-toolchain.cmake
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$W" "$SRC" "$LOGS"
log() { echo "[$(date +%T)] $*"; }

if [ -f "$PREFIX/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$PREFIX/bin/Qt6Core.dll" ]; then
    log "Qt already installed in $PREFIX; nothing to do."
    exit 0
fi

# ---------------------------------------------------------------- 1. packages
PKGS="mingw-w64 wine64 wine qt6-base-dev qt6-base-dev-tools cmake ninja-build
      dpkg-dev tcl xz-utils perl patch poppler-utils nsis"
missing=$(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' $PKGS 2>/dev/null \
          | awk '$1!="ii"{print $2}' || true)
if ! dpkg-query -W $PKGS >/dev/null 2>&1 || [ -n "$missing" ]; then
    log "installing packages"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y $PKGS
fi
for t in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-windres \
         /usr/lib/qt6/libexec/moc /usr/lib/qt6/libexec/rcc /usr/lib/qt6/libexec/uic tclsh; do
    command -v "$t" >/dev/null || { echo "missing tool $t" >&2; exit 1; }
done

# ------------------------------------------------------- toolchain file
if [ ! -f "$TOOLCHAIN" ]; then
    if [ -f "$HERE/../cmake/mingw-toolchain.cmake" ]; then cp "$HERE/../cmake/mingw-toolchain.cmake" "$TOOLCHAIN";
    else echo "need $TOOLCHAIN (ships beside this script)" >&2; exit 1; fi
fi

# ---------------------------------------------- 2a. Debian source packages
source "$HERE/debian-sources.sh"

# Target Qt must be the same version as the host tools.
QTVER=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)   # e.g. 6.4.2+dfsg-10
QTUP=${QTVER%%+*}; QTUP=${QTUP%%-*}                                  # e.g. 6.4.2
QTSRC=$SRC/qtbase-everywhere-src-$QTUP
cd "$W"
if ! ls "$W"/qt6-base_"${QTVER}".dsc >/dev/null 2>&1; then
    log "fetching qt6-base $QTVER source"; aptsrc qt6-base "$QTVER"
fi
mkdir -p "$W/debsrc"
if ! ls "$W"/debsrc/sqlite3_*.dsc >/dev/null 2>&1; then
    log "fetching sqlite3 source"; (cd "$W/debsrc" && aptsrc sqlite3)
fi

# ------------------------------------ 2b. unpack qtbase, Debian CVE patches
if [ ! -f "$QTSRC/.prepared" ]; then
    log "unpacking qtbase"
    rm -rf "$QTSRC" "$SRC/debian"
    tar -C "$SRC" -xJf "$W"/qt6-base_"${QTUP}"+dfsg.orig.tar.xz
    tar -C "$SRC" -xJf "$W"/qt6-base_"${QTVER}".debian.tar.xz
    # Only the security fixes from debian/patches; the other Debian patches
    # are Linux-packaging changes (shared zstd, pkg-config, build paths).
    for p in $(grep -E '^cve' "$SRC/debian/patches/series"); do
        log "patch $p"; patch -d "$QTSRC" -p1 -N < "$SRC/debian/patches/$p"
    done
    touch "$QTSRC/.prepared"
fi

# Qt 6.4.2 bug: with FEATURE_direct2d=OFF, Gui leaves out the DirectWrite font
# engine/database sources (CMake conditions require direct2d), but
# Qt6PrintSupport.dll (QWindowsFontEngineDirectWrite::createHFONT) and
# qwindows.dll (QWindowsDirectWriteFontDatabase) still use them -> undefined
# references at link time. Drop the direct2d requirement (CMake-only change).
# The same direct2d-gating in two sources makes QWindowsFontDatabaseBase lack
# createDirectWriteFace(); gate on directwrite only, as in a default build.
sed -i 's/CONDITION QT_FEATURE_direct2d AND QT_FEATURE_directwrite/CONDITION QT_FEATURE_directwrite/' \
    "$QTSRC/src/gui/CMakeLists.txt"
sed -i -e 's/QT_CONFIG(directwrite) \&\& QT_CONFIG(direct2d)/QT_CONFIG(directwrite)/' \
       -e 's/^#if QT_CONFIG(direct2d)$/#if QT_CONFIG(directwrite)/' \
    "$QTSRC/src/gui/text/windows/qwindowsfontdatabasebase.cpp" \
    "$QTSRC/src/gui/text/windows/qwindowsfontdatabase.cpp"

# ---------------- 2c. SQLite amalgamation (the +dfsg tarball drops src/3rdparty/sqlite)
if [ ! -f "$QTSRC/src/3rdparty/sqlite/sqlite3.c" ]; then
    log "generating sqlite3.c from Debian's sqlite3 source"
    cd "$W/debsrc"
    SQDSC=$(ls sqlite3_*.dsc | sort -V | tail -1)
    SQDIR=$(ls -d sqlite3-*/ 2>/dev/null | head -1 || true)
    if [ -z "$SQDIR" ]; then dpkg-source -x "$SQDSC" >/dev/null; SQDIR=$(ls -d sqlite3-*/ | head -1); fi
    rm -rf sqlite-amal && mkdir sqlite-amal && cd sqlite-amal
    "../$SQDIR/configure" --disable-tcl >/dev/null
    nice -n 19 make -j"$JOBS" sqlite3.c >/dev/null
    mkdir -p "$QTSRC/src/3rdparty/sqlite"
    cp sqlite3.c sqlite3.h "$QTSRC/src/3rdparty/sqlite/"
fi

# ------------------------------------------------------- 2d. configure
# The +dfsg tarball also drops src/3rdparty/wintab, so tablet support
# (FEATURE_tabletevent) is switched off.
CONFIGURE=(cmake -S "$QTSRC" -B "$BUILD" -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DCMAKE_INSTALL_PREFIX="$PREFIX"
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_sql=ON -DFEATURE_printsupport=ON
  -DFEATURE_testlib=ON
  -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
  -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=OFF -DFEATURE_sql_odbc=ON
  -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_oci=OFF
  -DFEATURE_sql_db2=OFF -DFEATURE_sql_ibase=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF
  -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_pcre2=ON -DFEATURE_system_pcre2=OFF
  -DFEATURE_zstd=OFF -DFEATURE_icu=OFF
  -DFEATURE_tabletevent=OFF
)
if [ ! -f "$BUILD/build.ninja" ]; then
    log "configuring"; mkdir -p "$BUILD"
    printf '%q ' "${CONFIGURE[@]}" > "$LOGS/configure-line.txt"; echo >> "$LOGS/configure-line.txt"
    s=$(date +%s)
    nice -n 19 "${CONFIGURE[@]}" > "$LOGS/qt-configure.log" 2>&1 \
        || { tail -40 "$LOGS/qt-configure.log"; exit 1; }
    echo "configure_seconds=$(( $(date +%s) - s ))" >> "$LOGS/qt-times.txt"
fi

[ "${STOP_AFTER_CONFIGURE:-0}" = 1 ] && { log "configured (STOP_AFTER_CONFIGURE=1)"; exit 0; }

# ------------------------------------------------------- 2e. build, install
log "building (this takes a while; log: $LOGS/qt-build.log)"
s=$(date +%s)
nice -n 19 cmake --build "$BUILD" --parallel "$JOBS" > "$LOGS/qt-build.log" 2>&1 \
    || { tail -60 "$LOGS/qt-build.log"; exit 1; }
echo "build_seconds=$(( $(date +%s) - s ))" >> "$LOGS/qt-times.txt"
s=$(date +%s)
cmake --install "$BUILD" > "$LOGS/qt-install.log" 2>&1 || { tail -40 "$LOGS/qt-install.log"; exit 1; }
echo "install_seconds=$(( $(date +%s) - s ))" >> "$LOGS/qt-times.txt"
log "done: $PREFIX"
cat "$LOGS/qt-times.txt"
