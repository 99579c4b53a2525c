#!/usr/bin/env bash
# Installs what the build needs and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# CI sets PAVESSA_WARNINGS_AS_ERRORS=ON: a new warning fails its build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      -DPAVESSA_WARNINGS_AS_ERRORS="${PAVESSA_WARNINGS_AS_ERRORS:-OFF}"
cmake --build build -j"$(nproc)"
