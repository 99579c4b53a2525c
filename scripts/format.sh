#!/usr/bin/env bash
# clang-format (.clang-format) over every C++ source of the project: rewrites
# them, or with --check only says which differ (CI).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang-format
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  clang-format --dry-run -Werror "${sources[@]}"
  echo "clang-format: every source as formatted"
else
  clang-format -i "${sources[@]}"
fi
