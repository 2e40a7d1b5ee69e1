#!/usr/bin/env bash
# Runs the real zorvik program on a small demo database on a virtual X display, with a
# session bus and the accessibility bus, and drives it with callbacks_real_program.py.
# usage: real_program_test.sh ZORVIK ZORVIK_BUILD
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zorvik="$1"
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build" demo --records 2000 --quiet "$work/db" >/dev/null
export ZORVIK_TEST_ZORVIK="$zorvik" ZORVIK_TEST_DB="$work/db" ZORVIK_TEST_HERE="$here"
exec xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  sleep 0.5
  status=0
  PYTHONPATH="$ZORVIK_TEST_HERE" timeout 180 /usr/bin/python3 "$ZORVIK_TEST_HERE/callbacks_real_program.py" \
    "$ZORVIK_TEST_ZORVIK" "$ZORVIK_TEST_DB" || status=$?
  kill $launcher 2>/dev/null || true
  exit $status'
