#!/usr/bin/env bash
# The real zorvik on a virtual X display with the accessibility bus, read and driven by
# grid_speaks.py as a screen reader would. Usage: a11y_bus_test.sh ZORVIK ZORVIK_BUILD
# Exit status 77 (skipped) when Xvfb, D-Bus, at-spi, xdotool or pyatspi is not installed.
set -euo pipefail
zorvik="${1:?usage: a11y_bus_test.sh ZORVIK ZORVIK_BUILD}"
build="${2:?usage: a11y_bus_test.sh ZORVIK ZORVIK_BUILD}"
here="$(cd "$(dirname "$0")" && pwd)"
zorvik="$(realpath "$zorvik")"
build="$(realpath "$build")"
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in xvfb-run dbus-run-session xdotool; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build" demo --records 100 --quiet "$work/db" >/dev/null

# Inside the session: the accessibility bus, the program, then the reader.
cat >"$work/session.sh" <<'SESSION'
set -u
zorvik="$1"; db="$2"; here="$3"
/usr/libexec/at-spi-bus-launcher --launch-immediately &
bus=$!
sleep 1
# The advertisement download goes nowhere (a closed port on loopback).
(cd "$db" && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb ZORVIK_MAKER_SITE=http://127.0.0.1:9 \
   exec "$zorvik") &
program=$!
/usr/bin/python3 "$here/grid_speaks.py"
status=$?
kill "$program" 2>/dev/null; wait "$program" 2>/dev/null
kill "$bus" 2>/dev/null; wait "$bus" 2>/dev/null
exit "$status"
SESSION
xvfb-run -a -s "-screen 0 1366x768x24 -nolisten tcp" \
  dbus-run-session -- bash "$work/session.sh" "$zorvik" "$work/db" "$here"
