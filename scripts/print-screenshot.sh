#!/usr/bin/env bash
# Makes docs/screenshots/print-page.png: the printing test prints the last page of its
# fixture database to a PDF through the program's print path, and pdftoppm turns the
# first sheet into a picture. Usage: scripts/print-screenshot.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target app_printing_test
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ZORVIK_PRINT_SAMPLE="$work/print-page.pdf" QT_QPA_PLATFORM=offscreen \
  "$build/tests/app/app_printing_test" printsLastPageWithEmptyRows >/dev/null
mkdir -p docs/screenshots
pdftoppm -png -r 110 -f 1 -l 1 -singlefile "$work/print-page.pdf" docs/screenshots/print-page
echo "docs/screenshots/print-page.png"
