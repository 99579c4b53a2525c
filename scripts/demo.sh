#!/usr/bin/env bash
# Installs, builds, writes the demo host database and opens the program on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only what the demo runs: the two programs and the demo database's generator, not the tests.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build -j"$(nproc)" --target pavessa pavessa-report pavessa-make-demo-db
demo="$PWD/build/demo"
mkdir -p "$demo"
# DEMO_FORMAT=paradox: the same data as a folder of Paradox tables (CP850).
if [ "${DEMO_FORMAT:-sqlite}" = paradox ]; then
  [ -f "$demo/paradox/VENDITEM.DB" ] || build/tools/pavessa-make-demo-db --format paradox "$demo/paradox"
  printf '[TAVORIN]\ndriver=paradox\ndirectory=paradox\n' > "$demo/aliases.ini"
else
  [ -f "$demo/host.db" ] || build/tools/pavessa-make-demo-db "$demo/host.db"
  printf '[TAVORIN]\ndriver=sqlite\ndatabase=host.db\n' > "$demo/aliases.ini"
fi
export PAVESSA_ALIASES="$demo/aliases.ini" LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/app/pavessa
fi
# No display to open the window on: write the demo report with the batch command instead.
build/app/pavessa-report --movement vendas --from 01/01/2026 --to 30/11/2026 --output "$demo/relatorio.pdf"
echo "Sem tela disponível: relatório de demonstração gravado em $demo/relatorio.pdf"
