#!/usr/bin/env bash
# The layers of src/: every `#include "folder/...` of a file in src/FOLDER names FOLDER itself
# or a folder FOLDER may use. A folder without a rule here fails too, so a new folder takes its
# place in the layers (docs/architecture.md) before it builds.
#   include_order_test.sh SRC_DIR
set -euo pipefail
src=${1:?usage: include_order_test.sh SRC_DIR}

declare -A uses=(
  [platform]=""
  [db]="platform"
  [search]="db platform"
  [ads]="db platform"
  [crm]="search db platform"
  [builder]="search db platform"
  [team]="crm search db platform"
  [startup]="team crm builder ads search db platform"
  [exchange]="crm search db platform"
  [app]="startup team exchange crm builder ads search db platform"
  [launcher]=""
)

failures=0
checked=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [[ -z ${uses[$folder]+set} ]]; then
    echo "src/$folder: a folder without a place in the layers" >&2
    failures=$((failures + 1))
    continue
  fi
  allowed=" $folder ${uses[$folder]} "
  while IFS= read -r -d '' file; do
    line_no=0
    while IFS= read -r line; do
      line_no=$((line_no + 1))
      [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([A-Za-z0-9_]+)/ ]] || continue
      target=${BASH_REMATCH[1]}
      checked=$((checked + 1))
      if [[ $allowed != *" $target "* ]]; then
        echo "${file#"$src"/}:$line_no: $folder may not include $target/ ($line)" >&2
        failures=$((failures + 1))
      fi
    done <"$file"
  done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
done

echo "$checked includes checked, $failures against the layers"
[[ $checked -gt 0 && $failures -eq 0 ]]
