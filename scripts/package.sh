#!/usr/bin/env bash
# CI: builds the Debian package from a Release build with Debian's hardening
# flags, checks it (lintian, AppStream, desktop entry, contents), installs it
# with apt-get, runs the installed pavessa-report on the demo database and
# removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh lintian appstream desktop-file-utils dpkg-dev file

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
step() { printf '\n== %s\n' "$*"; }

build=build-deb
step "Release build in $build/"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads CFLAGS, CXXFLAGS and LDFLAGS only: the preprocessor's go with the compiler's.
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPAVESSA_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)"

step "Package"
rm -f "$build"/pavessa_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/pavessa_*_amd64.deb)
deb="${debs[0]}"
[ -f "$deb" ] || { echo "no package built" >&2; exit 1; }
echo "$deb"

step "Contents"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/pavessa ./usr/bin/pavessa-report ./usr/share/applications/pavessa.desktop \
            ./usr/share/icons/hicolor/scalable/apps/pavessa.svg ./usr/share/metainfo/br.com.pavessa.pavessa.metainfo.xml \
            ./usr/share/man/man1/pavessa.1.gz ./usr/share/man/man1/pavessa-report.1.gz \
            ./usr/share/man/pt_BR/man1/pavessa.1.gz ./usr/share/man/pt_BR/man1/pavessa-report.1.gz \
            ./usr/share/bash-completion/completions/pavessa-report ./usr/share/doc/pavessa/copyright \
            ./usr/share/doc/pavessa/changelog.gz ./usr/share/doc/pavessa/examples/aliases.ini.example; do
  grep -qxF "$path" <<<"$contents" || { echo "missing from the package: $path" >&2; exit 1; }
done
# Developer tools and tests stay out of the package.
if grep -E 'make-demo-db|/tst_|/bench_' <<<"$contents"; then
  echo "the package holds developer tools or tests" >&2; exit 1
fi
dpkg-deb -f "$deb" Depends Recommends

step "lintian"
# Errors and warnings fail; docs/packaging.md lists the informational tags kept.
lintian --fail-on error,warning --display-info "$deb"

step "AppStream and desktop entry"
appstreamcli validate --no-net "$build"/packaging/*.metainfo.xml
desktop-file-validate app/pavessa.desktop

step "Install"
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$PWD/$deb"
work=$(mktemp -d)
cleanup() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q pavessa >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

step "The installed programs on the demo database"
"$build"/tools/pavessa-make-demo-db "$work/host.db" >/dev/null
# The alias file where a user keeps it, with no PAVESSA_ALIASES to point at it.
mkdir -p "$work/config/pavessa"
printf '[TAVORIN]\ndriver=sqlite\ndatabase=%s\n' "$work/host.db" > "$work/config/pavessa/aliases.ini"
run() { env -u PAVESSA_ALIASES -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \
            LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 "$@"; }
version=$(dpkg-query -W -f='${Version}' pavessa)
[ "$(run /usr/bin/pavessa --version)" = "pavessa $version" ]
[ "$(run /usr/bin/pavessa-report --version)" = "pavessa-report $version" ]
run /usr/bin/pavessa-report --check
run /usr/bin/pavessa-report --quiet --movement vendas --from 01/01/2026 --to 30/11/2026 --output "$work/relatorio.pdf"
grep -q 'Produtos - PIS/COFINS' <<<"$(pdftotext "$work/relatorio.pdf" -)"
# The installed program gives the report the build gives.
run /usr/bin/pavessa-report --quiet --movement compras --from 01/01/2026 --to 30/11/2026 --output "$work/instalado.csv"
run "$build"/app/pavessa-report --quiet --movement compras --from 01/01/2026 --to 30/11/2026 --output "$work/build.csv"
cmp "$work/instalado.csv" "$work/build.csv"
echo "relatórios do programa instalado conferem ($(wc -l < "$work/instalado.csv") linhas de CSV)"
# Completion offers the movements.
bash -c 'source /usr/share/bash-completion/completions/pavessa-report
         COMP_WORDS=(pavessa-report --movement ""); COMP_CWORD=2; _pavessa_report
         [ "${COMPREPLY[*]}" = "vendas compras" ]'

step "Remove"
as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q pavessa
trap 'rm -rf "$work"' EXIT
if [ -e /usr/bin/pavessa-report ] || [ -e /usr/bin/pavessa ]; then
  echo "the programs are still installed after removal" >&2; exit 1
fi
echo "pacote $deb: construído, verificado, instalado, usado e removido"
