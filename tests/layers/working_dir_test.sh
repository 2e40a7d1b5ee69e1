#!/usr/bin/env bash
# Paths of the program come from the workspace's folder, never from the working directory:
# platform::currentDirectory() and platform::pathUnderCurrent() are called only inside
# src/platform (where startDirectory() reads the folder the program was started in). Any
# other use in src/ fails this test, named with its file and line. Line comments are not read.
#   working_dir_test.sh SRC_DIR
set -euo pipefail
. "$(dirname "$0")/scan_sources.sh"
src=${1:?usage: working_dir_test.sh SRC_DIR}

pattern='(^|[^A-Za-z0-9_])(currentDirectory|pathUnderCurrent)([^A-Za-z0-9_]|$)'

scan_sources "$src" "$pattern" "uses of the working directory outside src/platform" platform
