#!/usr/bin/env bash
# Runs a command on a virtual X display of the given size: on_xvfb.sh WIDTHxHEIGHT COMMAND...
# Exit status 77 (skipped) when xvfb-run is not installed.
set -euo pipefail
screen="${1:?usage: on_xvfb.sh WIDTHxHEIGHT COMMAND...}"
shift
command -v xvfb-run >/dev/null 2>&1 || { echo "SKIPPED: xvfb-run is not installed"; exit 77; }
exec xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp" "$@"
