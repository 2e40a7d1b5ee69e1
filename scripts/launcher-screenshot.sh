#!/usr/bin/env bash
# Makes docs/screenshots/first-start.png: the launcher's first-start window (no database
# found), shown by the launcher test on Qt's offscreen platform.
# Usage: scripts/launcher-screenshot.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target install_launcher_test
mkdir -p docs/screenshots
ZORVIK_LAUNCHER_SAMPLE="$PWD/docs/screenshots/first-start.png" QT_QPA_PLATFORM=offscreen \
  "$build/tests/install/install_launcher_test" firstStartWindowPicture >/dev/null
echo "docs/screenshots/first-start.png"
