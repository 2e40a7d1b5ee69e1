#!/usr/bin/env bash
# Paths of the program come from the workspace's folder, never from the working directory:
# platform::currentDirectory() and platform::pathUnderCurrent() are called only inside
# src/platform (where startDirectory() reads the folder the program was started in). Any
# other use in src/ fails this test, named with its file and line. Line comments are not read.
#   working_dir_test.sh SRC_DIR
set -euo pipefail
src=${1:?usage: working_dir_test.sh SRC_DIR}

pattern='(^|[^A-Za-z0-9_])(currentDirectory|pathUnderCurrent)([^A-Za-z0-9_]|$)'

found=0
files=0
while IFS= read -r -d '' file; do
  files=$((files + 1))
  while IFS= read -r hit; do
    echo "${file#"$src"/}:$hit"
    found=$((found + 1))
  done < <(sed 's://.*$::' "$file" | grep -nE "$pattern" || true)
done < <(find "$src" -path "$src/platform" -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)

echo "$files files read, $found uses of the working directory outside src/platform"
[[ $files -gt 0 && $found -eq 0 ]]
