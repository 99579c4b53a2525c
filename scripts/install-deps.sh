#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, and any
# further ones named as arguments (the packaging script's tools). Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  qt6-qpa-plugins qt6-translations-l10n libqt6svg6 libgl-dev
  libxlsxwriter-dev zlib1g-dev libsqlite3-dev sqlite3
  fonts-liberation2 fonts-dejavu-core
  poppler-utils unzip xvfb xauth locales
  libpq-dev postgresql postgresql-client unixodbc odbcinst libsqliteodbc odbc-postgresql
  clang libclang-rt-14-dev
  pxlib-dev ccache
)
packages+=("$@")

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Brazilian regional settings for the program, the tests and the demo; the
# tests also run the report under American ones.
generate=0
for name in pt_BR en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^${name}\.utf-\?8$"; then
    as_root sed -i "s/^# *\(${name}.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${name}.UTF-8 UTF-8" /etc/locale.gen || echo "${name}.UTF-8 UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    generate=1
  fi
done
if [ "$generate" = 1 ]; then
  as_root locale-gen
fi
