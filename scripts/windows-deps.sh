#!/usr/bin/env bash
# Cross-builds the libraries Pavessa links (zlib, SQLite, libxlsxwriter, libpq)
# and Qt's SQLite driver for 64-bit Windows from Debian's source packages, into
# $DEPS. Each is skipped when its result is already there. Run by
# build-windows.sh, which sets W, DEPS, JOBS and TOOLCHAIN.
set -euo pipefail

: "${W:?}" "${DEPS:?}" "${TOOLCHAIN:?}"
JOBS=${JOBS:-2}
HOST=x86_64-w64-mingw32
SRC=$W/debsrc
APTSRC=$W/aptsrc
mkdir -p "$SRC" "$DEPS"/{bin,lib/pkgconfig,include} "$W/logs"
log() { echo "[$(date +%T)] $*"; }

source "$(dirname "$0")/debian-sources.sh"
# unpack_source PKG: Debian's source of PKG unpacked under $SRC; prints its folder.
unpack_source() {
  local pkg=$1 v dir
  dir=$(find "$SRC" -maxdepth 1 -type d -name "$pkg-[0-9]*" | sort -V | tail -1)
  if [ -n "$dir" ]; then echo "$dir"; return; fi
  (cd "$SRC" && aptsrc "$pkg" >&2)
  (cd "$SRC" && dpkg-source -x "$(ls "$pkg"_*.dsc | sort -V | tail -1)" >&2)
  find "$SRC" -maxdepth 1 -type d -name "$pkg-[0-9]*" | sort -V | tail -1
}

cross_cmake() { # cross_cmake SRC BUILD ARGS...: configure, build and install into $DEPS
  local src=$1 build=$2 logf=$W/logs/$(basename "$2").log; shift 2
  { cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS" -DMINGW_EXTRA_ROOTS="$DEPS" "$@" \
    && nice -n 10 cmake --build "$build" --parallel "$JOBS" && cmake --install "$build"; } > "$logf" 2>&1 \
    || { tail -30 "$logf"; exit 1; }
}

# ---------------------------------------------------------------- zlib
if [ ! -f "$DEPS/lib/libzlib.dll.a" ] && [ ! -f "$DEPS/lib/libz.dll.a" ]; then
  log "zlib"
  src=$(unpack_source zlib)
  # Debian's source leaves out win32/ and its version resource.
  mkdir -p "$src/win32"
  [ -s "$src/win32/zlib1.rc" ] || cat > "$src/win32/zlib1.rc" <<'EOF'
#include <winver.h>
VS_VERSION_INFO VERSIONINFO
FILEVERSION 1,2,13,0
BEGIN
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1252
  END
END
EOF
  cross_cmake "$src" "$W/build-zlib"
  # Others link it as -lz.
  cp "$DEPS/lib/libzlib.dll.a" "$DEPS/lib/libz.dll.a"
fi

# ---------------------------------------------------------------- SQLite
# The amalgamation made from Debian's source, built as sqlite3.dll with
# Debian's compile options that the program relies on (column metadata).
if [ ! -f "$DEPS/lib/libsqlite3.dll.a" ]; then
  log "sqlite3"
  src=$(unpack_source sqlite3)
  rm -rf "$W/sqlite-amal" && mkdir -p "$W/sqlite-amal"
  (cd "$W/sqlite-amal" && "$src/configure" --disable-tcl >/dev/null && nice -n 10 make -j"$JOBS" sqlite3.c >/dev/null)
  nice -n 10 $HOST-gcc-posix -O2 -shared -o "$DEPS/bin/sqlite3.dll" "$W/sqlite-amal/sqlite3.c" \
    -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_UNLOCK_NOTIFY \
    -DSQLITE_SECURE_DELETE -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_RTREE -DSQLITE_ALLOW_URI_AUTHORITY \
    "-DSQLITE_API=__declspec(dllexport)" -Wl,--out-implib,"$DEPS/lib/libsqlite3.dll.a"
  cp "$W/sqlite-amal/sqlite3.h" "$W/sqlite-amal/sqlite3ext.h" "$DEPS/include/"
fi

# ---------------------------------------------------------------- libxlsxwriter
if [ ! -f "$DEPS/lib/pkgconfig/xlsxwriter.pc" ]; then
  log "libxlsxwriter"
  src=$(unpack_source libxlsxwriter)
  cross_cmake "$src" "$W/build-xlsxwriter" -DBUILD_SHARED_LIBS=OFF -DUSE_SYSTEM_MINIZIP=OFF \
      -DZLIB_ROOT="$DEPS"
  if [ ! -f "$DEPS/lib/pkgconfig/xlsxwriter.pc" ]; then
    cat > "$DEPS/lib/pkgconfig/xlsxwriter.pc" <<EOF
prefix=$DEPS
Name: xlsxwriter
Description: A C library for creating Excel XLSX files
Version: 1
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lxlsxwriter
Requires.private: zlib
EOF
  fi
fi

# ---------------------------------------------------------------- Qt's SQLite driver
# Qt's prebuilt driver carries its own copy of SQLite, which the program's
# read-only VFS and its statements on the driver's handle cannot share: the
# driver is built again from Qt's source, on sqlite3.dll (as Debian builds it
# on the system's libsqlite3).
if [ ! -f "$DEPS/src/qsqlite/qsql_sqlite.cpp" ]; then
  log "Qt's SQLite driver source"
  QTVER=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)
  QTUP=${QTVER%%+*}
  ls "$SRC"/qt6-base_"$QTUP"+dfsg.orig.tar.xz >/dev/null 2>&1 || (cd "$SRC" && aptsrc qt6-base "$QTVER" >/dev/null)
  mkdir -p "$DEPS/src/qsqlite"
  tar -C "$DEPS/src/qsqlite" -xJf "$SRC"/qt6-base_"$QTUP"+dfsg.orig.tar.xz --strip-components=5 \
      --wildcards '*/src/plugins/sqldrivers/sqlite/*'
fi

# ---------------------------------------------------------------- libpq
if [ ! -f "$DEPS/bin/libpq.dll" ]; then
  log "libpq (about 20 minutes)"
  src=$(unpack_source postgresql-15)
  b=$W/build-libpq
  rm -rf "$b" && mkdir -p "$b" && : > "$W/logs/libpq-build.log"
  (cd "$b" && "$src/configure" --host=$HOST CC=$HOST-gcc-posix --prefix="$DEPS" \
      --without-readline --without-zlib --without-icu --without-openssl --without-gssapi \
      --without-ldap > "$W/logs/libpq-configure.log" 2>&1)
  # Only the variants libpq links (the frontend and _shlib archives): the
  # server's _srv variants are a third of the work and never used.
  for step in "src/include" "src/port libpgport.a libpgport_shlib.a" \
              "src/common libpgcommon.a libpgcommon_shlib.a" \
              "src/interfaces/libpq SHLIB_PREREQS="; do
    read -r d target <<< "$step"
    nice -n 10 make -j"$JOBS" -C "$b/$d" $target >> "$W/logs/libpq-build.log" 2>&1 \
      || { tail -30 "$W/logs/libpq-build.log"; exit 1; }
  done
  make -C "$b/src/interfaces/libpq" install > /dev/null
  make -C "$b/src/include" install > /dev/null
  cat > "$DEPS/lib/pkgconfig/libpq.pc" <<EOF
prefix=$DEPS
Name: libpq
Description: PostgreSQL libpq library
Version: 15
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lpq
EOF
fi
log "libraries ready in $DEPS"
