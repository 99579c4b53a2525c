#!/usr/bin/env bash
# clang-tidy (.clang-tidy) over the program's own code: the libraries, the two
# programs and the tools, as built in build/ by scripts/build.sh. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang-tidy
[ -f build/compile_commands.json ] || bash scripts/build.sh
# Headers that moc and rcc write must exist before clang-tidy reads a source.
cmake --build build -j"$(nproc)"
run-clang-tidy -quiet -p build -j"$(nproc)" "$PWD/(app|report_data|report_output|tools)/" >build/clang-tidy.log 2>&1 || {
  # run-clang-tidy always asks for colour: plain text for the CI log.
  sed 's/\x1b\[[0-9;]*m//g' build/clang-tidy.log | grep -E "(warning|error):" | sort -u >&2
  echo "clang-tidy: findings above (whole output in build/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy: no findings"
