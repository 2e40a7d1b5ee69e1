#!/usr/bin/env bash
# The core reaches the user only through the sinks it is handed: a call of the process-wide
# message sink or window fields (platform::messages(), platform::fields()) or a using of them
# in any folder of src/ but src/app (the shell, which hands the real ones) and src/platform
# (where they live) fails this test, each named with its file and line. Line comments are not
# read; a member of the core's own named messages() or fields() (a command result's) is not
# such a call.
#   window_ports_test.sh SRC_DIR
set -euo pipefail
. "$(dirname "$0")/scan_sources.sh"
src=${1:?usage: window_ports_test.sh SRC_DIR}

patterns=(
  # platform::messages(), zorvik::platform::fields ( ...
  "(^|[^A-Za-z0-9_])platform[[:space:]]*::[[:space:]]*(messages|fields)[[:space:]]*\("
  # using platform::messages; then a bare call
  "using[[:space:]]+(zorvik[[:space:]]*::[[:space:]]*)?platform[[:space:]]*::[[:space:]]*(messages|fields)[[:space:]]*;"
  # using namespace platform; then a bare call
  "using[[:space:]]+namespace[[:space:]]+(zorvik[[:space:]]*::[[:space:]]*)?platform[[:space:]]*;"
)
pattern=$(IFS='|'; echo "${patterns[*]}")

scan_sources "$src" "$pattern" "uses of the window's ports outside src/app and src/platform" platform app
