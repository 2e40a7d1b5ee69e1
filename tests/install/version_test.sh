#!/usr/bin/env bash
# Every program answers --version with "NAME VERSION" on standard output, nothing on
# standard error, exit status 0, without opening a window or reading a database.
# Usage: version_test.sh VERSION PROGRAM...
set -uo pipefail
version="${1:?usage: version_test.sh VERSION PROGRAM...}"
shift
failed=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for program in "$@"; do
  name="$(basename "$program")"
  # No display and an empty working folder: a program that tried to start would fail.
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=minimal timeout 20 "$program" --version \
     >"$work/out" 2>"$work/err")
  status=$?
  if [ "$status" -ne 0 ]; then echo "FAILED: $name --version exited with $status" >&2; failed=1; fi
  if [ "$(cat "$work/out")" != "$name $version" ]; then
    echo "FAILED: $name --version printed '$(cat "$work/out")', not '$name $version'" >&2; failed=1
  fi
  if [ -s "$work/err" ]; then echo "FAILED: $name --version wrote to stderr: $(cat "$work/err")" >&2; failed=1; fi
done
[ "$failed" = 0 ] && echo "every program answers --version: $*"
exit "$failed"
