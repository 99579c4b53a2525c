#!/usr/bin/env bash
# The batch command runs where no widget library is installed: it must not
# link QtWidgets, directly or through QtPrintSupport. Usage: headless_links.sh PROGRAM
set -euo pipefail
program=$1

needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if ! grep -q '^libQt6Gui\.' <<<"$needed"; then
  echo "no libQt6Gui among the libraries of $program: is this the right program?" >&2
  exit 1
fi
status=0
for library in libQt6Widgets libQt6PrintSupport; do
  if grep -q "^$library\." <<<"$needed"; then
    echo "$program links $library" >&2
    status=1
  fi
done
# The libraries those pull in, as the loader resolves them.
if ldd "$program" | grep -q 'libQt6Widgets\.'; then
  echo "$program loads libQt6Widgets" >&2
  status=1
fi
exit $status
