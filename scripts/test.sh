#!/usr/bin/env bash
# Installs, builds and runs every test, headless and under Brazilian settings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
cd build
ctest --output-on-failure --timeout 900
